#include "wizard/welcome_page.h"

#include "text/html_template.h"
#include "ui_welcome_page.h"
#include "wizard/dialog_units.h"

namespace {

constexpr int kHtmlPlaceholderId = 1002;

} // namespace

// The document is built once, with the page; later visits show the same view. Whatever
// fails on the way leaves an empty view and a wizard that still works.
CClipMendWelcomePage::CClipMendWelcomePage(QWidget* parent) : CClipMendPage(parent) {
    Ui::CClipMendWelcomePage layout;
    layout.setupUi(this);
    setMinimumSize(PageTemplateSize(fontMetrics()));
    // The view fills the page but for a margin of two dialog units.
    const QSize margin = DialogUnitsToPixels(fontMetrics(), 2, 2);
    layout.pageLayout->setContentsMargins(margin.width(), margin.height(), margin.width(),
                                          margin.height());
    htmlView.CreateFromPlaceholder(kHtmlPlaceholderId, this);
    const std::wstring pageTemplate = LoadHtmlResource(kWelcomeTemplateName);
    const HeapText expanded = ExpandKeyPlaceholders(pageTemplate);
    const std::wstring page = ApplyPageTemplate(
        expanded ? std::wstring_view(expanded.get()) : std::wstring_view(), kDefaultExecutableName);
    htmlView.ShowHtmlText(page);
}
