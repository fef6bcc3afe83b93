/*
 * Lists paths with the file name first while each item's own text stays the full path, and sets
 * the horizontal scroll range from measured text. The delegate and UpdateHorizontalExtent both go
 * through ShownText, so the width measured is that of the text drawn. The extent is stored and
 * reapplied whenever the view updates its geometry, but it is measured only when
 * UpdateHorizontalExtent runs, so that must follow a change of items.
 */
#include "wizard/extent_list_widget.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

constexpr int ExtentMargin = 8;

class CNameFirstDelegate final : public QStyledItemDelegate {
public:
    explicit CNameFirstDelegate(CExtentListWidget& owner)
        : QStyledItemDelegate(&owner), list(owner) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills in the item's full path, so the replacement has to come after it.
        QStyledItemDelegate::initStyleOption(option, index);
        if (const QListWidgetItem* item = list.item(index.row()))
            option->text = list.ShownText(*item);
    }

private:
    CExtentListWidget& list;
};

} // namespace

QString NameFirst(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    // "/home/u/a.avi" gives the folder "/home/u"; for "/a.avi" the slash is at 0 and is kept, as
    // the folder would otherwise be empty.
    const QString folder = slash == 0 ? path.left(1) : path.left(slash);
    return path.mid(slash + 1) + QStringLiteral(" \u2014 ") + folder;
}

void CExtentListWidget::ShowPathsNameFirst() {
    namesFirst = true;
    // The view does not own its delegate; the list is passed as its parent and deletes it.
    setItemDelegate(new CNameFirstDelegate(*this));
}

QString CExtentListWidget::ShownText(const QListWidgetItem& item) const {
    return namesFirst ? NameFirst(item.text()) : item.text();
}

CExtentListWidget::CExtentListWidget(QWidget* parent) : QListWidget(parent) {
    // The range and page step set below count pixels, so scrolling must too.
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
    // An extent of 308 in a viewport 200 wide gives 0 to 108; in one 400 wide the difference is
    // negative and becomes 0.
    horizontalScrollBar()->setRange(0, hidden);
    horizontalScrollBar()->setPageStep(viewport()->width());
}

bool CCaseInsensitiveItem::operator<(const QListWidgetItem& other) const {
    const QString mine = text();
    const QString theirs = other.text();
    const int order = QString::compare(mine, theirs, Qt::CaseInsensitive);
    // The second comparison orders names that differ only in case: "A.avi" comes before "a.avi"
    // instead of the two counting as equal.
    return order != 0 ? order < 0 : QString::compare(mine, theirs, Qt::CaseSensitive) < 0;
}

void UpdateHorizontalExtent(CExtentListWidget& list, const QWidget& page) {
    // An empty list gets 0 rather than the bare margin.
    if (list.count() == 0) {
        list.SetHorizontalExtent(0);
        return;
    }
    const QFontMetrics metrics(page.font());
    int widest = 0;
    for (int row = 0; row < list.count(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(list.ShownText(*list.item(row))));
    list.SetHorizontalExtent(widest + ExtentMargin);
}
