#include "platform/running_process.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

std::optional<std::filesystem::path> RunningExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty())
        return std::nullopt;
    return path;
}

bool IsRunningWithRootRights() noexcept {
    return geteuid() == 0;
}

namespace platform {

bool HoldClosedStandardStreams() noexcept {
    bool outputClosed = false;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held != stream && held >= 0)
            ::close(held);
        outputClosed = outputClosed || stream == STDOUT_FILENO;
    }
    return outputClosed;
}

} // namespace platform
