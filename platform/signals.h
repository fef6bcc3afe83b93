#pragma once

#include "platform/file_io.h"

#include <csignal>
#include <cstddef>

// Signals for a program at a terminal. What runs inside a signal handler may only do
// what is safe there: atomic flags, WakePipe::Notify, WriteInSignalHandler, ExitAtOnce.
namespace platform {

enum class Signal {
    Interrupt, // Ctrl-C (SIGINT)
    Resize,    // the terminal changed its size (SIGWINCH)
    Terminate, // a logout or a service stop (SIGTERM, SIGHUP)
};

// A program that writes files and a log ignores the signals that would end it in the
// middle of a write: a file grown past the size limit (SIGXFSZ) then fails its write with
// "file too large", a log whose reader went away (SIGPIPE) with a broken pipe, and each
// is handled as the write error it is.
void IgnoreWriteSignals() noexcept;

using SignalAction = void (*)() noexcept;

// Runs `action` inside the handler whenever `signal` arrives; a system call the signal
// interrupts is restarted where the system allows it. A null action restores the
// system's default.
void SetSignalAction(Signal signal, SignalAction action) noexcept;

// Holds these signals back while it lives, so that no action sees data half changed. The
// actions run on whichever thread the signal meets; the programs that set them run their
// work on their one thread.
class SignalsHeld {
public:
    SignalsHeld() noexcept;
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous{};
};

// A pipe that a signal action makes readable, for a wait that must end at the signal
// even when it came just before the wait began.
class WakePipe {
public:
    WakePipe() noexcept;
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // Safe in a signal handler.
    void Notify() noexcept;
    // Forgets the notifications so far.
    void Drain() noexcept;
    // Readable after a Notify until the next Drain; InvalidHandle when no pipe could be made.
    NativeHandle Handle() const noexcept { return readEnd; }

private:
    NativeHandle readEnd = InvalidHandle;
    NativeHandle writeEnd = InvalidHandle;
};

// Writes as much of `text` as the handle takes; safe in a signal handler.
void WriteInSignalHandler(NativeHandle handle, const char* text, std::size_t size) noexcept;

// Ends the process with `status` without running anything more of it (no destructors, no
// stream flushing); safe in a signal handler.
[[noreturn]] void ExitAtOnce(int status) noexcept;

} // namespace platform
