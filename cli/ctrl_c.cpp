#include "cli/ctrl_c.h"

#include "platform/signals.h"
#include "batch/repair_run.h"

#include <csignal>
#include <unistd.h>

namespace ctrl_c {
namespace {

CRepairRun* followed = nullptr;
volatile std::sig_atomic_t questionOpen = 0;
volatile std::sig_atomic_t progressLineOpen = 0;
// Changed only while the signals are held; read only by the signal action.
std::string lastWords;

platform::WakePipe& Wake() {
    static platform::WakePipe pipe;
    return pipe;
}

[[noreturn]] void EndAtOnce() noexcept {
    constexpr char clearLine[] = "\r\033[K";
    if (progressLineOpen != 0)
        platform::WriteInSignalHandler(STDERR_FILENO, clearLine, sizeof clearLine - 1);
    platform::WriteInSignalHandler(STDERR_FILENO, lastWords.data(), lastWords.size());
    platform::ExitAtOnce(CancelledExitStatus);
}

void OnInterrupt() noexcept {
    if (followed == nullptr)
        return;
    if (questionOpen != 0) {
        followed->RequestCancel();
        Wake().Notify();
        return;
    }
    if (followed->CancelPending())
        EndAtOnce();
    followed->RequestCancel();
}

// A logout or a service stop: the run ends as after a confirmed Cancel, the unfinished
// file removed and the summary written, without a question nobody would answer.
void OnTerminate() noexcept {
    if (followed == nullptr)
        return;
    followed->RequestStop();
    if (questionOpen != 0)
        Wake().Notify();
}

} // namespace

void Follow(CRepairRun& run) {
    Wake();
    followed = &run;
    platform::SetSignalAction(platform::Signal::Interrupt, OnInterrupt);
    platform::SetSignalAction(platform::Signal::Terminate, OnTerminate);
}

void Release() {
    platform::SignalsHeld held;
    followed = nullptr;
    platform::SetSignalAction(platform::Signal::Terminate, nullptr);
}

QuestionOpen::QuestionOpen() noexcept {
    Wake().Drain();
    questionOpen = 1;
}

QuestionOpen::~QuestionOpen() {
    questionOpen = 0;
}

platform::NativeHandle QuestionOpen::WakeHandle() const noexcept {
    return Wake().Handle();
}

void SetLastWords(std::string text) {
    platform::SignalsHeld held;
    lastWords = std::move(text);
}

void SetProgressLineOpen(bool open) noexcept {
    progressLineOpen = open ? 1 : 0;
}

} // namespace ctrl_c
