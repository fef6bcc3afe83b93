#pragma once

#include "batch/repair_run.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class CMessageCatalog;

// The batch run on a thread of its own, for the run page. What the page is to show
// leaves as signals, which the page takes queued on the interface thread. Where the user
// must have seen something before the run goes on, the run waits on a mutex and a wait
// condition until the page replies, or until the worker is destroyed: a file's name and
// its first bar positions before that file's first poll for a Cancel (so that a Cancel
// pressed under a file's name reaches that file), and the two questions. Bar positions
// change thousands of times a file, far too often for a signal each: the run leaves the
// latest ones in atomics, which the page reads on a timer.
class CRepairWorker final : public QObject, private IRepairRunView {
    Q_OBJECT

public:
    CRepairWorker(CClipMendJob& job, CMessageCatalog& catalog);
    // Stops the run at its next poll without asking anyone, wakes it where it waits for
    // the page, and waits until the thread has ended.
    ~CRepairWorker() override;

    void Start();
    // From any thread: the run asks at its next poll whether to stop.
    void RequestCancel() noexcept { run.RequestCancel(); }
    // The page has done what the last signal asked for; to a question, its answer.
    void Reply(bool yes = true);
    // Once runFinished has arrived: the thread has nothing left to do but return. After
    // this, everything it wrote into the job is the caller's to read.
    void Join();
    // After Join: whether the run ended because the user confirmed a cancellation.
    bool WasCancelled() const noexcept { return run.WasCancelled(); }

    // The bar positions the run set last; -1 before it set them.
    int LatestOverallPosition() const noexcept { return latestOverall; }
    int LatestFilePosition() const noexcept { return latestFile; }

signals:
    // The run takes up this source. Waits for Reply.
    void fileStarted(const QString& sourcePath);
    // The run has set the first bar positions since it took up a file. Waits for Reply.
    void firstPositionsSet();
    // A Yes/No question. Waits for Reply with the answer.
    void questionAsked(const QString& question);
    // The run has written its last log line.
    void runFinished();

private:
    void SetOverallPosition(int position) override;
    void SetFilePosition(int position) override;
    void SetCurrentFile(std::wstring_view sourcePath) override;
    bool AskOverwrite(std::wstring_view question) override;
    bool AskCancel(std::wstring_view question) override;
    void RunFinished() override;

    // Sends a signal by `send` and waits for the page's reply; once the worker is being
    // destroyed, gives `whenAborted` without sending anything.
    template <typename Send> bool WaitForPage(Send send, bool whenAborted);
    void DeliverFirstPositions();

    CRepairRun run;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable replied;
    // Guarded by the mutex.
    bool abort = false;
    std::optional<bool> reply;

    std::atomic<int> latestOverall{-1};
    std::atomic<int> latestFile{-1};
    // Only the run's thread touches this.
    bool firstPositionsDue = false;
};
