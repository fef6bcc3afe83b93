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
    setText(
        fontMetrics().elidedText(fullText, Qt::ElideMiddle, std::max(0, contentsRect().width())));
}
