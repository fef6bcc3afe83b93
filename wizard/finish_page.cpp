#include "wizard/finish_page.h"

#include "ui_finish_page.h"
#include "batch/clip_mend_job.h"
#include "batch/message_keys.h"
#include "wizard/control_texts.h"
#include "wizard/dialog_units.h"
#include "wizard/qt_path.h"

#include <QAbstractButton>
#include <QWizard>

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
    if (job->hadErrors) {
        summaryLabel->setText(CatalogText(message_key::ConversionError));
        ShowDetails();
    } else {
        summaryLabel->setText(CatalogText(message_key::ConversionSuccess));
    }
    UpdateHorizontalExtent(*logList, *this);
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
