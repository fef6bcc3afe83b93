#include "platform/running_process.h"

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
