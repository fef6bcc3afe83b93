#include "platform/file_system.h"

#include "platform/fault_injection.h"
#include "platform/file_io.h"

#include <cerrno>
#include <fcntl.h>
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

namespace {

bool FlushOne(const std::filesystem::path& path, int flags) noexcept {
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (handle < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    const bool flushed = FlushFileBuffers(handle);
    ::close(handle);
    return flushed;
}

} // namespace

bool FlushToStableStorage(const std::filesystem::path& path) noexcept {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    return FlushOne(path, 0) && FlushOne(folder, O_DIRECTORY);
}

bool DeleteFile(const std::filesystem::path& path) noexcept {
    if (fault_injection::ShouldFail(fault_injection::Operation::Delete)) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (::unlink(path.c_str()) == 0)
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

} // namespace platform
