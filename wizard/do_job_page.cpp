#include "wizard/do_job_page.h"

#include "text/process_catalog.h"
#include "ui_do_job_page.h"
#include "wizard/control_texts.h"
#include "wizard/dialog_units.h"
#include "wizard/elided_label.h"
#include "wizard/thread_handover.h"
#include "wizard/user_dialogs.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

namespace {

constexpr int FinishPageIndex = 5;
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

CClipMendDoJobPage::~CClipMendDoJobPage() {
    if (!workerThread.joinable())
        return;
    // Only reached when the program ends under a running batch (the wizard itself cannot
    // close then). The worker may be waiting for this thread, so serve its requests,
    // which now do nothing, until it has stopped.
    closing = true;
    run->RequestCancel();
    while (!workerDone) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    workerThread.join();
}

void CClipMendDoJobPage::OnSetActive() {
    SetWizardButtons(0);
    if (workerThread.joinable())
        return;
    // A fresh run comes with a fresh, unsignalled cancel event.
    IRepairRunView& view = *this;
    run = std::make_unique<CRepairRun>(*job, view, TheMessageCatalog());
    positionTimer.start();
    workerThread = std::thread([this] {
        run->RunRepairs();
        workerDone = true;
    });
}

void CClipMendDoJobPage::OnCancelRequest() {
    if (run)
        run->RequestCancel();
}

template <typename Work> void CClipMendDoJobPage::OnInterfaceThread(Work&& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // The work travels in a member rather than in the call itself: the call's own
    // storage is written and read on both sides of Qt's hand-over, out of sight of a
    // race detector, while the member is handed over and back at marked points.
    handedOverWork = std::forward<Work>(work);
    MarkHandOver(&handedOverWork);
    QMetaObject::invokeMethod(this, "RunHandedOverWork", Qt::BlockingQueuedConnection);
    MarkTakeOver(&handedOverWork);
    handedOverWork = nullptr;
}

void CClipMendDoJobPage::RunHandedOverWork() {
    MarkTakeOver(&handedOverWork);
    // Whenever the worker waits, the bars show where it stands.
    ShowPositions();
    handedOverWork();
    MarkHandOver(&handedOverWork);
}

// Bar positions are what the worker reports thousands of times a file; neither waiting
// for the interface thread nor posting to it each time may slow the repair. So the worker
// only leaves the latest positions here, the interface thread shows them on a short
// timer, and shows them again before every request the worker waits for, so the bars are
// current whenever the worker waits. Only a file's first figures are handed over and
// waited for, so that every file visibly starts its bar from the beginning.
void CClipMendDoJobPage::SetOverallPosition(int position) {
    latestOverall = position;
    DeliverPositions();
}

void CClipMendDoJobPage::SetFilePosition(int position) {
    latestFile = position;
    DeliverPositions();
}

void CClipMendDoJobPage::DeliverPositions() {
    if (QThread::currentThread() == thread())
        ShowPositions();
    else if (fileJustStarted.exchange(false))
        OnInterfaceThread([] {});
}

void CClipMendDoJobPage::ShowPositions() {
    if (closing)
        return;
    if (const int overall = latestOverall; overall >= 0)
        overallProgress->setValue(overall);
    if (const int file = latestFile; file >= 0)
        fileProgress->setValue(file);
}

void CClipMendDoJobPage::SetCurrentFile(std::wstring_view sourcePath) {
    const QString path = ToQString(sourcePath);
    OnInterfaceThread([this, &path] {
        if (!closing)
            currentFileLabel->SetFullText(path);
    });
    fileJustStarted = true;
}

bool CClipMendDoJobPage::AskQuestion(std::wstring_view question) {
    const QString text = ToQString(question);
    bool yes = false;
    OnInterfaceThread([this, &text, &yes] {
        if (!closing)
            yes = ShowWizardMessage(this, text, MessageButtons::YesNo, MessageIcon::Question) ==
                  MessageAnswer::Yes;
    });
    return yes;
}

bool CClipMendDoJobPage::AskOverwrite(std::wstring_view question) {
    return AskQuestion(question);
}

bool CClipMendDoJobPage::AskCancel(std::wstring_view question) {
    // A page going away stops the run without asking anyone.
    if (closing)
        return true;
    return AskQuestion(question);
}

void CClipMendDoJobPage::RunFinished() {
    // The finish page reads the log while the worker waits here, after its last line.
    OnInterfaceThread([this] {
        positionTimer.stop();
        if (!closing)
            emit activePageRequested(FinishPageIndex);
    });
}
