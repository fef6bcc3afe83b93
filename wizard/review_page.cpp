#include "wizard/review_page.h"

#include "text/process_catalog.h"
#include "ui_review_page.h"
#include "batch/clip_mend_job.h"
#include "batch/job_rules.h"
#include "wizard/control_texts.h"
#include "wizard/dialog_units.h"
#include "wizard/qt_path.h"

namespace {

const DialogTextEntry DialogTexts[] = {
    {1028, L"TOVEK.CLIPMEND.REVIEW.LINE1"},
    {1030, L"TOVEK.CLIPMEND.REVIEW.LINE3"},
    {0, nullptr},
};

} // namespace

CClipMendReviewPage::CClipMendReviewPage(QWidget* parent)
    : CClipMendPage(parent), ui(std::make_unique<Ui::ReviewPage>()) {
    ui->setupUi(this);
    // The catalog's texts already, for the room the page asks of the wizard.
    SetPageTexts(*this, DialogTexts);
    setMinimumSize(PageTemplateSize(fontMetrics()));
    ui->fileList->ShowPathsNameFirst();
}

CClipMendReviewPage::~CClipMendReviewPage() = default;

void CClipMendReviewPage::OnSetActive() {
    ui->fileList->clear();
    for (const auto& entry : job->files)
        ui->fileList->addItem(new CPathItem(QtPathFromWide(entry.first)));
    SetPageTexts(*this, DialogTexts);
    MeasureSourceSizes(*job);
    ui->summaryLabel->setText(ToQString(ReviewSummaryLine(*job, TheMessageCatalog())));
    ui->deletingLabel->setText(CatalogText(job->deleteSources
                                               ? L"TOVEK.CLIPMEND.REVIEW.DELETINGFILES"
                                               : L"TOVEK.CLIPMEND.REVIEW.NOTDELETINGFILES"));
    destinationText = job->destinationDir;
    UpdateHorizontalExtent(*ui->fileList, *this);
    // A long folder gives way in its middle; the whole of it is the label's tooltip.
    ui->destinationLabel->SetFullText(QtPathFromWide(destinationText));
}
