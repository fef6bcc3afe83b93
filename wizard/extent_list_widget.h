#pragma once

#include <QListWidget>
#include <QListWidgetItem>

// A list whose horizontal scrolling covers a width set from outside rather than the
// width the view works out from its items, so that every list of the wizard scrolls
// exactly as far as its widest text needs.
class CExtentListWidget : public QListWidget {
    Q_OBJECT

public:
    explicit CExtentListWidget(QWidget* parent = nullptr);

    void SetHorizontalExtent(int pixels);
    int HorizontalExtent() const noexcept { return horizontalExtent; }

    // Shows each item's text, a path, with the file's name first: files of one long
    // folder would otherwise look alike, their names past the list's right edge. The
    // items keep the paths as their texts, by which they sort.
    void ShowPathsNameFirst();
    // What a row shows for the item.
    QString ShownText(const QListWidgetItem& item) const;

protected:
    void updateGeometries() override;

private:
    void ApplyHorizontalExtent();

    int horizontalExtent = 0;
    bool namesFirst = false;
};

// An item of a list that sorts without regard to case; texts that differ only in case
// keep a fixed order between them.
class CCaseInsensitiveItem : public QListWidgetItem {
public:
    explicit CCaseInsensitiveItem(const QString& text) : QListWidgetItem(text) {}
    bool operator<(const QListWidgetItem& other) const override;
};

// An item of a list of paths: sorts as above, with the whole path as its tooltip.
class CPathItem : public CCaseInsensitiveItem {
public:
    explicit CPathItem(const QString& path) : CCaseInsensitiveItem(path) { setToolTip(path); }
};

// "call 7.avi — /data/recordings" for "/data/recordings/call 7.avi".
QString NameFirst(const QString& path);

// Sets the list's horizontal extent to its widest item text, measured in the page's
// font, plus 8 pixels; 0 for an empty list.
void UpdateHorizontalExtent(CExtentListWidget& list, const QWidget& page);
