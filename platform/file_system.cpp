#include "platform/file_system.h"

#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/path_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <atomic>
#include <string>
#include <string_view>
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

namespace {

bool SameState(const struct stat& info, const FileSnapshot& expected) noexcept {
    const std::int64_t modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                  static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return static_cast<std::uint64_t>(info.st_dev) == expected.device &&
           static_cast<std::uint64_t>(info.st_ino) == expected.inode &&
           static_cast<std::uint64_t>(info.st_size) == expected.size &&
           modified == expected.modified;
}

bool NoReplaceUnsupported(int errnoValue) noexcept {
    return errnoValue == EINVAL || errnoValue == ENOSYS || errnoValue == EOPNOTSUPP;
}

// A name beside `path` that only this process uses: hidden, and numbered per call. The
// file's own name is cut short where the whole would be too long for a name.
std::filesystem::path AsideName(const std::filesystem::path& path) {
    static std::atomic<unsigned> calls{0};
    const std::string mark =
        ".removing-" + std::to_string(::getpid()) + "-" + std::to_string(++calls);
    std::filesystem::path aside = path;
    aside.replace_filename(
        "." + CutBetweenCharacters(path.filename().string(), NAME_MAX - 1 - mark.size()) + mark);
    return aside;
}

constexpr char UnfinishedMarkName[] = "user.clip-mender.unfinished";
constexpr char UnfinishedMarkValue[] = "1";

} // namespace

Removal TakeIfStill(const std::filesystem::path& path, const FileSnapshot& expected,
                    Disposal dispose, const void* context) noexcept {
    if (Injected(fault_injection::Operation::Delete))
        return Removal::Failed;
    struct stat info {};
    std::filesystem::path aside;
    try {
        aside = AsideName(path);
    } catch (...) {
        SetLastError(error_code::NotEnoughMemory);
        return Removal::Failed;
    }
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
        if (!NoReplaceUnsupported(errno)) {
            SetLastErrorFromErrno(errno);
            return Removal::Failed;
        }
        // Without the no-replace rename the check and the disposal are two steps by name,
        // as close together as the system allows.
        if (::stat(path.c_str(), &info) != 0) {
            SetLastErrorFromErrno(errno);
            return Removal::Failed;
        }
        if (!SameState(info, expected))
            return Removal::Changed;
        return dispose(path, context);
    }
    if (::stat(aside.c_str(), &info) == 0 && SameState(info, expected)) {
        const Removal removal = dispose(aside, context);
        if (removal != Removal::Failed)
            return removal;
        const SystemError cause = GetLastError();
        ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        SetLastError(cause);
        return Removal::Failed;
    }
    // Another file (or the same one, changed) had the name: it gets its name back, unless
    // yet another took it meanwhile, when it keeps the name aside rather than replace that.
    ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    return Removal::Changed;
}

Removal RemoveIfStill(const std::filesystem::path& path, const FileSnapshot& expected) noexcept {
    const auto remove = [](const std::filesystem::path& taken, const void*) noexcept {
        return Succeeded(::unlink(taken.c_str())) ? Removal::Removed : Removal::Failed;
    };
    return TakeIfStill(path, expected, remove, nullptr);
}

bool MarkAsUnfinished(NativeHandle handle) noexcept {
    return ::fsetxattr(handle, UnfinishedMarkName, UnfinishedMarkValue,
                       sizeof UnfinishedMarkValue - 1, 0) == 0;
}

void ClearUnfinishedMark(NativeHandle handle) noexcept {
    (void)::fremovexattr(handle, UnfinishedMarkName);
}

bool IsAbandonedUnfinished(const std::filesystem::path& path) noexcept {
    const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return false;
    struct stat info {};
    char mark[sizeof UnfinishedMarkValue] = {};
    bool abandoned = ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode) &&
                     ::fgetxattr(handle, UnfinishedMarkName, mark, sizeof mark) ==
                         static_cast<ssize_t>(sizeof UnfinishedMarkValue - 1) &&
                     std::string_view(mark, sizeof UnfinishedMarkValue - 1) == UnfinishedMarkValue;
    if (abandoned) {
        // The run that writes it holds its lock while it lives; a file system without
        // locks cannot tell, and the file stays.
        int result;
        do {
            result = ::flock(handle, LOCK_SH | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        abandoned = result == 0;
    }
    ::close(handle);
    return abandoned;
}

void CopyPermissionBits(NativeHandle source, NativeHandle target) noexcept {
    struct stat from {};
    struct stat to {};
    if (::fstat(source, &from) == 0 && ::fstat(target, &to) == 0)
        (void)::fchmod(target, from.st_mode & to.st_mode & 0777);
}

} // namespace platform
