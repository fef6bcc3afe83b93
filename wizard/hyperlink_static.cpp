#include "wizard/hyperlink_static.h"

#include "wizard/user_dialogs.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

CHyperlinkStatic::CHyperlinkStatic(QWidget* parent) : CMiddleElidedLabel(parent) {
    // Moves without a pressed button must arrive for the cursor to follow the text.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void CHyperlinkStatic::Attach() {
    SetCaption(text());
}

void CHyperlinkStatic::SetCaption(const QString& text) {
    caption = text;
    sizeValid = false;
    // What the label shows is the caption as far as it fits.
    SetFullText(text);
    update();
}

void CHyperlinkStatic::SetTarget(const QString& text) {
    target = text;
}

bool CHyperlinkStatic::HitTest(const QPoint& point) const noexcept {
    return sizeValid && point.x() >= 0 && point.x() < textWidth && point.y() >= 0 &&
           point.y() < textHeight;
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
    const QSize size = QFontMetrics(linkFont).size(Qt::TextSingleLine, text());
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
    // Pure blue would be unreadable on a dark theme; the style's link colour is what
    // links look like everywhere else on this desktop.
    painter.setPen(palette().color(QPalette::Link));
    QRect drawn;
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text(), &drawn);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = drawn.intersected(rect());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void CHyperlinkStatic::resizeEvent(QResizeEvent* event) {
    // The caption may give way differently at the new width.
    CMiddleElidedLabel::resizeEvent(event);
    sizeValid = false;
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
    CMiddleElidedLabel::mouseMoveEvent(event);
}

void CHyperlinkStatic::leaveEvent(QEvent* event) {
    tracking = false;
    setCursor(arrowCursor);
    CMiddleElidedLabel::leaveEvent(event);
}

void CHyperlinkStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !target.isEmpty()) {
        MeasureText();
        if (HitTest(event->position().toPoint()))
            Open();
    }
    CMiddleElidedLabel::mousePressEvent(event);
}

void CHyperlinkStatic::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Taken even without a target, so that Enter on the link is never the dialog's
        // default button instead.
        if (!target.isEmpty())
            Open();
        event->accept();
        return;
    default:
        CMiddleElidedLabel::keyPressEvent(event);
    }
}

void CHyperlinkStatic::Open() {
    if (!UserDialogs().OpenUrl(QUrl::fromLocalFile(target)))
        emit openFailed(target);
}
