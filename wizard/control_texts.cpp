/*
 * Carries catalog texts to a page's widgets: SetPageTexts wraps the page in a setter and hands it,
 * with the table, to the process catalog. The setter resolves a control's number by searching the
 * widget tree anew on each call, so no widget pointer is kept between calls.
 */
#include "wizard/control_texts.h"

#include "text/process_catalog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

QWidget* FindControl(QWidget& page, std::uint32_t controlId) {
    if (controlId == 0)
        return &page;
    const auto children = page.findChildren<QWidget*>();
    for (QWidget* child : children) {
        // A widget without the property gives an invalid variant, which converts to 0 with ok
        // false. When two widgets share an id, the first one found wins.
        bool ok = false;
        const uint id = child->property(ControlIdProperty).toUInt(&ok);
        if (ok && id == controlId)
            return child;
    }
    return nullptr;
}

bool CWidgetTextSetter::HasControl(std::uint32_t controlId) const {
    return FindControl(page, controlId) != nullptr;
}

void CWidgetTextSetter::SetControlText(std::uint32_t controlId, std::wstring_view text) {
    QWidget* control = FindControl(page, controlId);
    if (control == nullptr)
        return;
    const QString value = ToQString(text);
    // Tested before the casts, so that id 0 sets the window title whatever class the page has.
    if (control == &page)
        page.setWindowTitle(value);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(value);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(value);
    else
        control->setWindowTitle(value);
}

void SetPageTexts(QWidget& page, const DialogTextEntry* table) {
    CWidgetTextSetter setter(page);
    TheMessageCatalog().SetDialogTexts(setter, table);
}

QString CatalogText(const wchar_t* key) {
    return ToQString(TheMessageCatalog().GetText(key));
}
