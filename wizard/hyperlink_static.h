#pragma once

#include "wizard/elided_label.h"

#include <QCursor>
#include <QFont>

// A label drawn as a link: its caption in the style's link colour and underlined, a hand
// cursor over the text, and a click on the text opens the target (a folder opens in the
// file browser). Only the text itself reacts to the mouse, not the rest of the label. The
// keyboard reaches it with Tab, and Enter or Space open it. A caption wider than the
// label gives way in its middle, with the whole of it as the tooltip.
class CHyperlinkStatic : public CMiddleElidedLabel {
    Q_OBJECT

public:
    explicit CHyperlinkStatic(QWidget* parent = nullptr);

    // Takes over the label as the page layout created it: its text becomes the caption.
    void Attach();
    void SetCaption(const QString& text);
    void SetTarget(const QString& text);

    const QString& Caption() const noexcept { return caption; }
    const QString& Target() const noexcept { return target; }
    // Whether a point in the label's coordinates lies on the measured text.
    bool HitTest(const QPoint& point) const noexcept;

signals:
    // Nothing on the desktop opened the target.
    void openFailed(const QString& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Open();
    void CreateFont();
    void MeasureText();

    QString caption;
    QString target;
    QFont linkFont;
    int textWidth = 0;
    int textHeight = 0;
    bool fontCreated = false;
    bool tracking = false;
    bool sizeValid = false;
    QCursor handCursor{Qt::PointingHandCursor};
    QCursor arrowCursor{Qt::ArrowCursor};
};
