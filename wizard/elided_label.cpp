#include "wizard/elided_label.h"

#include <QFontMetrics>

CMiddleElidedLabel::CMiddleElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void CMiddleElidedLabel::SetFullText(const QString& text) {
    fullText = text;
    setToolTip(text);
    Elide();
    emit fullTextChanged(fullText);
}

QSize CMiddleElidedLabel::minimumSizeHint() const {
    // The label never asks for the width of its path: the page's layout decides it.
    return {0, fontMetrics().height()};
}

QSize CMiddleElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

void CMiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void CMiddleElidedLabel::Elide() {
    const int room = std::max(0, contentsRect().width());
    const QFontMetrics metrics = fontMetrics();
    QString shown = metrics.elidedText(fullText, Qt::ElideMiddle, room);
    // elidedText measures in fractions of a pixel, and its text can come out one pixel
    // wider than the room once rounded.
    for (int width = room; width > 0 && metrics.horizontalAdvance(shown) > room;)
        shown = metrics.elidedText(fullText, Qt::ElideMiddle, --width);
    setText(shown);
}
