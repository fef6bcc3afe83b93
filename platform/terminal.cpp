#include "platform/terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

bool IsTerminal(NativeHandle handle) noexcept {
    return ::isatty(handle) != 0;
}

int TerminalColumns(NativeHandle handle) noexcept {
    winsize size{};
    return ::ioctl(handle, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

ControllingTerminal::ControllingTerminal() noexcept
    : handle_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {
    if (!IsOpen())
        SetLastErrorFromErrno(errno);
}

ControllingTerminal::~ControllingTerminal() {
    if (IsOpen())
        ::close(handle_);
}

bool ControllingTerminal::Write(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(handle_, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            SetLastErrorFromErrno(written < 0 ? errno : EIO);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

TerminalReading ControllingTerminal::ReadLine(NativeHandle wake, std::string& line) {
    line.clear();
    for (;;) {
        // A negative handle is left out of the wait.
        pollfd waits[2] = {{handle_, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno(errno);
            return TerminalReading::EndOfInput;
        }
        if ((waits[1].revents & POLLIN) != 0)
            return TerminalReading::Interrupted;
        if (waits[0].revents == 0)
            continue;
        // A terminal in its usual line mode hands over at most one line per read.
        char buffer[256];
        const ssize_t got = ::read(handle_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            SetLastErrorFromErrno(errno);
        if (got <= 0)
            return line.empty() ? TerminalReading::EndOfInput : TerminalReading::Line;
        line.append(buffer, static_cast<std::size_t>(got));
        if (const std::size_t end = line.find('\n'); end != std::string::npos) {
            line.erase(end);
            return TerminalReading::Line;
        }
    }
}

} // namespace platform
