#include "platform/file_system.h"

#include "platform/fault_injection.h"
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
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

namespace {

// Whether the call succeeded; otherwise the last error says why.
bool Succeeded(int result) noexcept {
    if (result == 0)
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

bool Injected(fault_injection::Operation operation) noexcept {
    if (!fault_injection::ShouldFail(operation))
        return false;
    SetLastErrorFromErrno(errno);
    return true;
}

} // namespace

bool DeleteFile(const std::filesystem::path& path) noexcept {
    return !Injected(fault_injection::Operation::Delete) && Succeeded(::unlink(path.c_str()));
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    return !Injected(fault_injection::Operation::Rename) &&
           Succeeded(::rename(from.c_str(), to.c_str()));
}

bool RenameIfFree(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (Injected(fault_injection::Operation::Rename))
        return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without the no-replace rename still refuse a hard link over an
    // existing name, which gives the same guarantee in two steps.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    SetLastErrorFromErrno(errno);
    return false;
}

bool IsHeldOpenWithLock(const std::filesystem::path& path) noexcept {
    // Without blocking: a FIFO at that name must not stop the run.
    const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return false;
    int result;
    do {
        result = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(handle);
    return held;
}

} // namespace platform
