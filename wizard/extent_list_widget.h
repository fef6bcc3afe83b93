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

protected:
    void updateGeometries() override;

private:
    void ApplyHorizontalExtent();

    int horizontalExtent = 0;
};

// An item of a list that sorts without regard to case; texts that differ only in case
// keep a fixed order between them.
class CCaseInsensitiveItem : public QListWidgetItem {
public:
    explicit CCaseInsensitiveItem(const QString& text) : QListWidgetItem(text) {}
    bool operator<(const QListWidgetItem& other) const override;
};

// Sets the list's horizontal extent to its widest item text, measured in the page's
// font, plus 8 pixels; 0 for an empty list.
void UpdateHorizontalExtent(CExtentListWidget& list, const QWidget& page);
