#include "wizard/repair_worker.h"

#include "text/qt_string.h"

CRepairWorker::CRepairWorker(CClipMendJob& job, CMessageCatalog& catalog)
    : run(job, *this, catalog) {}

CRepairWorker::~CRepairWorker() {
    {
        const std::lock_guard lock(mutex);
        abort = true;
    }
    run.RequestCancel();
    replied.notify_one();
    Join();
}

void CRepairWorker::Start() {
    thread = std::thread([this] { run.RunRepairs(); });
}

void CRepairWorker::Join() {
    if (thread.joinable())
        thread.join();
}

void CRepairWorker::Reply(bool yes) {
    {
        const std::lock_guard lock(mutex);
        reply = yes;
    }
    replied.notify_one();
}

template <typename Send> bool CRepairWorker::WaitForPage(Send send, bool whenAborted) {
    std::unique_lock lock(mutex);
    if (abort)
        return whenAborted;
    reply.reset();
    send();
    replied.wait(lock, [this] { return abort || reply.has_value(); });
    return abort ? whenAborted : *reply;
}

void CRepairWorker::SetCurrentFile(std::wstring_view sourcePath) {
    const QString path = ToQString(sourcePath);
    WaitForPage([&] { emit fileStarted(path); }, false);
    firstPositionsDue = true;
}

void CRepairWorker::SetOverallPosition(int position) {
    latestOverall = position;
    DeliverFirstPositions();
}

void CRepairWorker::SetFilePosition(int position) {
    latestFile = position;
    DeliverFirstPositions();
}

// Only a file's first positions are waited for, so that every file visibly starts its bar
// from there; the rest the page's timer picks up without holding the run.
void CRepairWorker::DeliverFirstPositions() {
    if (!firstPositionsDue)
        return;
    firstPositionsDue = false;
    WaitForPage([this] { emit firstPositionsSet(); }, false);
}

bool CRepairWorker::AskOverwrite(std::wstring_view question) {
    // With nobody left to ask, the output stays as it is.
    const QString text = ToQString(question);
    return WaitForPage([&] { emit questionAsked(text); }, false);
}

bool CRepairWorker::AskCancel(std::wstring_view question) {
    // The page going away stops the run.
    const QString text = ToQString(question);
    return WaitForPage([&] { emit questionAsked(text); }, true);
}

void CRepairWorker::RunFinished() {
    emit runFinished();
}
