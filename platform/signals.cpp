#include "platform/signals.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

int Number(Signal signal) noexcept {
    return signal == Signal::Interrupt ? SIGINT : SIGWINCH;
}

SignalAction interruptAction = nullptr;
SignalAction resizeAction = nullptr;

extern "C" void OnSignal(int number) {
    const int savedErrno = errno;
    const SignalAction action = number == SIGINT ? interruptAction : resizeAction;
    if (action != nullptr)
        action();
    errno = savedErrno;
}

} // namespace

void SetSignalAction(Signal signal, SignalAction action) noexcept {
    (signal == Signal::Interrupt ? interruptAction : resizeAction) = action;
    struct sigaction handling {};
    handling.sa_handler = action != nullptr ? OnSignal : SIG_DFL;
    handling.sa_flags = SA_RESTART;
    sigemptyset(&handling.sa_mask);
    ::sigaction(Number(signal), &handling, nullptr);
}

SignalsHeld::SignalsHeld() noexcept {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGWINCH);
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
