#include "wizard/hyperlink_static.h"

#include "wizard/user_dialogs.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

CHyperlinkStatic::CHyperlinkStatic(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Moves without a pressed button must arrive for the cursor to follow the text.
    setMouseTracking(true);
}

void CHyperlinkStatic::Attach() {
    caption = text();
    sizeValid = false;
}

void CHyperlinkStatic::SetCaption(const QString& text) {
    caption = text;
    sizeValid = false;
    // The caption also sizes the label in its layout; the repaint follows from that.
    QLabel::setText(text);
    updateGeometry();
    update();
}

void CHyperlinkStatic::SetTarget(const QString& text) {
    target = text;
}

bool CHyperlinkStatic::HitTest(const QPoint& point) const noexcept {
    return sizeValid && point.x() >= 0 && point.x() < textWidth && point.y() >= 0 &&
           point.y() < textHeight;
}

QSize CHyperlinkStatic::sizeHint() const {
    QFont font = parentWidget() != nullptr ? parentWidget()->font() : this->font();
    font.setUnderline(true);
    return QFontMetrics(font).size(Qt::TextSingleLine, caption);
}

QSize CHyperlinkStatic::minimumSizeHint() const {
    // A long folder may be cut at the right rather than widen the whole wizard.
    return {0, sizeHint().height()};
}

void CHyperlinkStatic::CreateFont() {
    const QWidget* parent = parentWidget();
    if (parent == nullptr)
        return;
    linkFont = parent->font();
    linkFont.setUnderline(true);
    fontCreated = true;
}

void CHyperlinkStatic::MeasureText() {
    if (sizeValid || !fontCreated)
        return;
    const QSize size = QFontMetrics(linkFont).size(Qt::TextSingleLine, caption);
    textWidth = size.width();
    textHeight = size.height();
    sizeValid = true;
}

void CHyperlinkStatic::paintEvent(QPaintEvent*) {
    if (!fontCreated)
        CreateFont();
    if (!fontCreated)
        return;
    QPainter painter(this);
    painter.setFont(linkFont);
    painter.setPen(QColor(0, 0, 255));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
}

void CHyperlinkStatic::mouseMoveEvent(QMouseEvent* event) {
    // The first move after the mouse came in only starts tracking, as the leave
    // notification is requested there; the cursor follows from the next move on.
    if (!tracking) {
        tracking = true;
    } else {
        MeasureText();
        setCursor(HitTest(event->position().toPoint()) ? handCursor : arrowCursor);
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperlinkStatic::leaveEvent(QEvent* event) {
    tracking = false;
    setCursor(arrowCursor);
    QLabel::leaveEvent(event);
}

void CHyperlinkStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !target.isEmpty()) {
        MeasureText();
        if (HitTest(event->position().toPoint()))
            UserDialogs().OpenUrl(QUrl::fromLocalFile(target));
    }
    QLabel::mousePressEvent(event);
}
