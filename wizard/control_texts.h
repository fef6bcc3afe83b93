#pragma once

#include "text/message_catalog.h"
#include "text/qt_string.h"

#include <QString>

class QWidget;

// The dynamic property that carries a control's id from the page layouts.
inline constexpr char kControlIdProperty[] = "controlId";

// The control of a page with that id; id 0 is the page itself. Null when there is none.
QWidget* FindControl(QWidget& page, std::uint32_t controlId);

// Control texts by id over Qt widgets: labels, buttons and check boxes take the text as
// their caption, edit fields as their contents, the page as its window title.
class CWidgetTextSetter final : public IControlTextSetter {
public:
    explicit CWidgetTextSetter(QWidget& window) : page(window) {}

    bool HasControl(std::uint32_t controlId) const override;
    void SetControlText(std::uint32_t controlId, std::wstring_view text) override;

private:
    QWidget& page;
};

// Sets the page's controls from a dialog text table (ended by a row with a null key).
void SetPageTexts(QWidget& page, const DialogTextEntry* table);

// A catalog text as a QString.
QString CatalogText(const wchar_t* key);
