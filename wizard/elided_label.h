#pragma once

#include <QLabel>

// A one-line label for a path: when the path is wider than the label, its middle gives
// way to an ellipsis, so that the start and the file name stay readable.
class CMiddleElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit CMiddleElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const noexcept { return fullText; }

    QSize minimumSizeHint() const override;

signals:
    void fullTextChanged(const QString& text);

public:
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString fullText;
};
