#pragma once

#include "batch/repair_run.h"
#include "wizard/clip_mend_page.h"

#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CMiddleElidedLabel;
class QProgressBar;
namespace Ui {
class DoJobPage;
}

// The fifth page: repairs the batch on a worker thread and shows its progress. The run
// itself is the batch runner the command line uses; this page is its view. The current
// file and both questions cross to the interface thread while the worker waits there
// until each is done or answered; bar positions are picked up by the interface thread.
class CClipMendDoJobPage : public CClipMendPage, private IRepairRunView {
    Q_OBJECT

public:
    explicit CClipMendDoJobPage(QWidget* parent = nullptr);
    ~CClipMendDoJobPage() override;

    void OnSetActive() override;
    // Cancel, Escape or the close box while the page is shown: the run asks at its next
    // poll whether to stop. The wizard never closes from here.
    void OnCancelRequest();
    // Neither Next nor Back leads away; the run moves on to the finish page itself.
    bool validatePage() override { return false; }

    bool HasRunStarted() const noexcept { return workerThread.joinable(); }

signals:
    // The run has ended and wants the sheet on the page with this index.
    void activePageRequested(int index);

private:
    void SetOverallPosition(int position) override;
    void SetFilePosition(int position) override;
    void SetCurrentFile(std::wstring_view sourcePath) override;
    bool AskOverwrite(std::wstring_view question) override;
    bool AskCancel(std::wstring_view question) override;
    void RunFinished() override;

    // Runs `work` on the interface thread; the calling worker waits until it is done.
    template <typename Work> void OnInterfaceThread(Work&& work);
    Q_INVOKABLE void RunHandedOverWork();
    void DeliverPositions();
    void ShowPositions();
    bool AskQuestion(std::wstring_view question);

    std::unique_ptr<Ui::DoJobPage> ui;
    QProgressBar* overallProgress = nullptr;
    QProgressBar* fileProgress = nullptr;
    CMiddleElidedLabel* currentFileLabel = nullptr;
    std::unique_ptr<CRepairRun> run;
    std::thread workerThread;
    // Set when the page goes away under a running worker: the worker's remaining
    // requests do nothing, and its next poll stops the repair.
    std::atomic<bool> closing{false};
    std::atomic<bool> workerDone{false};
    // The latest bar positions (-1: none yet), and whether the next ones are a new
    // file's first; the timer shows them while the run goes on.
    std::atomic<int> latestOverall{-1};
    std::atomic<int> latestFile{-1};
    std::atomic<bool> fileJustStarted{false};
    QTimer positionTimer;
    // What the worker has the interface thread do while it waits.
    std::function<void()> handedOverWork;
};
