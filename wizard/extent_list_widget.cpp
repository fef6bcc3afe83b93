#include "wizard/extent_list_widget.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <algorithm>

namespace {

constexpr int ExtentMargin = 8;

} // namespace

CExtentListWidget::CExtentListWidget(QWidget* parent) : QListWidget(parent) {
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void CExtentListWidget::SetHorizontalExtent(int pixels) {
    horizontalExtent = std::max(0, pixels);
    ApplyHorizontalExtent();
}

void CExtentListWidget::updateGeometries() {
    QListWidget::updateGeometries();
    ApplyHorizontalExtent();
}

void CExtentListWidget::ApplyHorizontalExtent() {
    // The view sets the range from its own item layout whenever its geometry changes;
    // ours replaces it afterwards.
    const int hidden = std::max(0, horizontalExtent - viewport()->width());
    horizontalScrollBar()->setRange(0, hidden);
    horizontalScrollBar()->setPageStep(viewport()->width());
}

bool CCaseInsensitiveItem::operator<(const QListWidgetItem& other) const {
    const QString mine = text();
    const QString theirs = other.text();
    const int order = QString::compare(mine, theirs, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : QString::compare(mine, theirs, Qt::CaseSensitive) < 0;
}

void UpdateHorizontalExtent(CExtentListWidget& list, const QWidget& page) {
    if (list.count() == 0) {
        list.SetHorizontalExtent(0);
        return;
    }
    const QFontMetrics metrics(page.font());
    int widest = 0;
    for (int row = 0; row < list.count(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(list.item(row)->text()));
    list.SetHorizontalExtent(widest + ExtentMargin);
}
