#include "platform/file_system.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool PathEntryExists(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

bool IsExistingDirectory(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return S_ISDIR(info.st_mode);
}

std::optional<std::uint64_t> FindFileSize(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        SetLastErrorFromErrno(errno);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool DeleteFile(const std::filesystem::path& path) noexcept {
    if (::unlink(path.c_str()) == 0)
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

} // namespace platform
