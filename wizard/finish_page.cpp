#include "wizard/finish_page.h"

#include "batch/clip_mend_job.h"
#include "batch/message_keys.h"
#include "text/process_catalog.h"
#include "ui_finish_page.h"
#include "wizard/control_texts.h"
#include "wizard/dialog_units.h"
#include "wizard/hyperlink_static.h"
#include "wizard/qt_path.h"
#include "wizard/user_dialogs.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QWizard>

namespace {

// The finish page's own texts; the run's texts are the batch's.
constexpr const wchar_t* ConversionCancelled = L"TOVEK.CLIPMEND.MSGBOX.CONVCANCELLED";
constexpr const wchar_t* NoFileManager = L"TOVEK.CLIPMEND.FINISH.NOFILEMANAGER";

} // namespace

CClipMendFinishPage::CClipMendFinishPage(QWidget* parent)
    : CClipMendPage(parent), ui(std::make_unique<Ui::FinishPage>()) {
    ui->setupUi(this);
    setMinimumSize(PageTemplateSize(fontMetrics()));
    summaryLabel = ui->summaryLabel;
    detailsButton = ui->detailsButton;
    folderLink = ui->folderLink;
    storedInLabel = ui->storedInLabel;
    logList = ui->logList;
    folderLink->Attach();
    // Cancel reads Close on this page, and is disabled when the page comes up.
    setButtonText(QWizard::CancelButton, QStringLiteral("Close"));
    // The log takes the room the page has once it is shown.
    ui->pageLayout->setStretchFactor(logList, 1);
    connect(detailsButton, &QPushButton::clicked, this, &CClipMendFinishPage::ShowDetails);
    // A button with the focus in a dialog is its default; Enter on this page finishes.
    detailsButton->setAutoDefault(false);
    storedInLabel->setBuddy(folderLink);
    connect(folderLink, &CHyperlinkStatic::openFailed, this, &CClipMendFinishPage::OnOpenFailed);
}

CClipMendFinishPage::~CClipMendFinishPage() = default;

void CClipMendFinishPage::OnSetActive() {
    // QWizard has no way to disable Cancel on a page: that is done by hand. Nothing turns
    // it back on, as no page follows this one.
    if (QWizard* sheet = wizard())
        sheet->button(QWizard::CancelButton)->setEnabled(false);
    destinationText = job->destinationDir;
    folderLink->SetTarget(QtPathFromWide(destinationText));
    folderLink->SetCaption(QtPathFromWide(destinationText));
    logList->hide();
    logList->clear();
    for (const std::wstring& line : job->log)
        logList->addItem(ToQString(line));
    // A cancelled run did not repair every file, whatever else happened; its log says
    // which files it came to, so it shows at once, as after an error.
    if (runCancelled) {
        summaryLabel->setText(CatalogText(ConversionCancelled));
        ShowDetails();
    } else if (job->hadErrors) {
        summaryLabel->setText(CatalogText(message_key::ConversionError));
        ShowDetails();
    } else {
        summaryLabel->setText(CatalogText(message_key::ConversionSuccess));
    }
    UpdateHorizontalExtent(*logList, *this);
    if (QWizard* sheet = wizard()) {
        QAbstractButton* finish = sheet->button(QWizard::FinishButton);
        if (auto* finishButton = qobject_cast<QPushButton*>(finish))
            finishButton->setDefault(true);
        finish->setFocus(Qt::OtherFocusReason);
    }
}

void CClipMendFinishPage::OnOpenFailed(const QString& folder) {
    const HeapText text = TheMessageCatalog().GetTextWithArg(NoFileManager, WideFromQtPath(folder));
    ShowWizardMessage(this, text ? ToQString(std::wstring_view(text.get())) : QString(),
                      MessageButtons::Ok, MessageIcon::Warning);
}

void CClipMendFinishPage::ShowDetails() {
    logList->show();
    detailsButton->hide();
    // The layout puts the folder line right below the log, at whatever size the fonts
    // and the display scaling give the page.
    QWidget* folderLine = ui->folderLine;
    ui->pageLayout->removeWidget(folderLine);
    ui->pageLayout->insertWidget(ui->pageLayout->indexOf(logList) + 1, folderLine);
}
