#include "wizard/do_job_page.h"

#include "text/process_catalog.h"
#include "text/qt_string.h"
#include "ui_do_job_page.h"
#include "wizard/dialog_units.h"
#include "wizard/elided_label.h"
#include "wizard/repair_worker.h"
#include "wizard/user_dialogs.h"

namespace {

// Often enough for a bar to move smoothly, seldom enough to cost the repair nothing.
constexpr int PositionRefreshMilliseconds = 40;

} // namespace

CClipMendDoJobPage::CClipMendDoJobPage(QWidget* parent)
    : CClipMendPage(parent), ui(std::make_unique<Ui::DoJobPage>()) {
    ui->setupUi(this);
    setMinimumSize(PageTemplateSize(fontMetrics()));
    overallProgress = ui->overallProgress;
    fileProgress = ui->fileProgress;
    currentFileLabel = ui->currentFileLabel;
    overallProgress->setRange(0, IRepairRunView::ProgressRange);
    fileProgress->setRange(0, IRepairRunView::ProgressRange);
    positionTimer.setInterval(PositionRefreshMilliseconds);
    connect(&positionTimer, &QTimer::timeout, this, &CClipMendDoJobPage::ShowPositions);
}

// The worker goes first: it stops the run and joins its thread, and the signals it sent
// on the way die with this page.
CClipMendDoJobPage::~CClipMendDoJobPage() = default;

void CClipMendDoJobPage::OnSetActive() {
    // A run starts once per wizard, with a fresh, unsignalled cancel event.
    if (worker)
        return;
    worker = std::make_unique<CRepairWorker>(*job, TheMessageCatalog());
    connect(worker.get(), &CRepairWorker::fileStarted, this, &CClipMendDoJobPage::OnFileStarted,
            Qt::QueuedConnection);
    connect(worker.get(), &CRepairWorker::firstPositionsSet, this,
            &CClipMendDoJobPage::OnFirstPositionsSet, Qt::QueuedConnection);
    connect(worker.get(), &CRepairWorker::questionAsked, this, &CClipMendDoJobPage::OnQuestionAsked,
            Qt::QueuedConnection);
    connect(worker.get(), &CRepairWorker::runFinished, this, &CClipMendDoJobPage::OnRunFinished,
            Qt::QueuedConnection);
    positionTimer.start();
    worker->Start();
}

bool CClipMendDoJobPage::RunWasCancelled() const noexcept {
    return runOver && worker->WasCancelled();
}

void CClipMendDoJobPage::OnCancelRequest() {
    if (worker)
        worker->RequestCancel();
}

// Whenever the run waits for the page, the bars first show where it stands.
void CClipMendDoJobPage::ShowPositions() {
    if (const int overall = worker->LatestOverallPosition(); overall >= 0)
        overallProgress->setValue(overall);
    if (const int file = worker->LatestFilePosition(); file >= 0)
        fileProgress->setValue(file);
}

void CClipMendDoJobPage::OnFileStarted(const QString& sourcePath) {
    ShowPositions();
    currentFileLabel->SetFullText(sourcePath);
    worker->Reply();
}

void CClipMendDoJobPage::OnFirstPositionsSet() {
    ShowPositions();
    worker->Reply();
}

void CClipMendDoJobPage::OnQuestionAsked(const QString& question) {
    ShowPositions();
    const bool yes = ShowWizardMessage(this, question, MessageButtons::YesNo,
                                       MessageIcon::Question) == MessageAnswer::Yes;
    worker->Reply(yes);
}

void CClipMendDoJobPage::OnRunFinished() {
    ShowPositions();
    positionTimer.stop();
    // After the join the log is complete and the job is this thread's alone.
    worker->Join();
    runOver = true;
    emit runFinished();
}
