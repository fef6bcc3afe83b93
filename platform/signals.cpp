#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

// The handler may run on any thread, while the thread that set an action takes it back:
// lock-free atomics are what a handler may read safely.
using AtomicAction = std::atomic<SignalAction>;
static_assert(AtomicAction::is_always_lock_free);

AtomicAction interruptAction{nullptr};
AtomicAction resizeAction{nullptr};
AtomicAction terminateAction{nullptr};

AtomicAction& ActionOf(Signal signal) noexcept {
    switch (signal) {
    case Signal::Interrupt: return interruptAction;
    case Signal::Resize: return resizeAction;
    case Signal::Terminate: break;
    }
    return terminateAction;
}

extern "C" void OnSignal(int number) {
    const int savedErrno = errno;
    const SignalAction action = (number == SIGINT     ? interruptAction
                                 : number == SIGWINCH ? resizeAction
                                                      : terminateAction)
                                    .load();
    if (action != nullptr)
        action();
    errno = savedErrno;
}

void Handle(int number, SignalAction action) noexcept {
    struct sigaction handling {};
    handling.sa_handler = action != nullptr ? OnSignal : SIG_DFL;
    handling.sa_flags = SA_RESTART;
    sigemptyset(&handling.sa_mask);
    ::sigaction(number, &handling, nullptr);
}

} // namespace

void SetSignalAction(Signal signal, SignalAction action) noexcept {
    // A new action is in place before the handler can run, and the system's default is back
    // before an action goes, so that no signal in between is met by no action at all.
    if (action != nullptr)
        ActionOf(signal).store(action);
    switch (signal) {
    case Signal::Interrupt:
        Handle(SIGINT, action);
        break;
    case Signal::Resize:
        Handle(SIGWINCH, action);
        break;
    case Signal::Terminate:
        Handle(SIGTERM, action);
        Handle(SIGHUP, action);
        break;
    }
    if (action == nullptr)
        ActionOf(signal).store(nullptr);
}

void IgnoreWriteSignals() noexcept {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld() noexcept {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGWINCH);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
}

SignalsHeld::~SignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WakePipe::WakePipe() noexcept {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
}

WakePipe::~WakePipe() {
    if (readEnd != InvalidHandle) {
        ::close(readEnd);
        ::close(writeEnd);
    }
}

void WakePipe::Notify() noexcept {
    // A full pipe is readable already.
    const char byte = 1;
    if (writeEnd != InvalidHandle)
        (void)!::write(writeEnd, &byte, 1);
}

void WakePipe::Drain() noexcept {
    char buffer[64];
    while (readEnd != InvalidHandle && ::read(readEnd, buffer, sizeof buffer) > 0) {
    }
}

void WriteInSignalHandler(NativeHandle handle, const char* text, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(handle, text, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

void ExitAtOnce(int status) noexcept {
    ::_exit(status);
}

} // namespace platform
