#include "platform/file_io.h"

#include "platform/fault_injection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

bool Fail(int errnoValue) noexcept {
    SetLastErrorFromErrno(errnoValue);
    return false;
}

// Where a file system has no locks, the file is used without one, as the platform the
// sharing rule comes from would on a share that ignores it.
bool LockUnsupported(int errnoValue) noexcept {
    return errnoValue == ENOLCK || errnoValue == EOPNOTSUPP || errnoValue == EINVAL;
}

// Takes the lock without waiting. A conflict means another holder keeps the file open
// with deny-write sharing.
bool TakeLock(NativeHandle handle, int operation) noexcept {
    while (::flock(handle, operation | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (LockUnsupported(errno))
            return true;
        if (errno == EWOULDBLOCK)
            SetLastError(error_code::SharingViolation);
        else
            SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

using fault_injection::Operation;
using fault_injection::ShouldFail;

NativeHandle OpenLocked(const char* path, int flags, int lockOperation) noexcept {
    if (ShouldFail(Operation::Open)) {
        SetLastErrorFromErrno(errno);
        return InvalidHandle;
    }
    NativeHandle handle;
    do {
        handle = ::open(path, flags | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        SetLastErrorFromErrno(errno);
        return InvalidHandle;
    }
    if (!TakeLock(handle, lockOperation)) {
        ::close(handle);
        return InvalidHandle;
    }
    return handle;
}

// Reads until `count` bytes arrived or the file ended; from `offset` without moving the
// file position, or from the position (which then advances) when there is no offset.
bool ReadFully(NativeHandle handle, void* buffer, std::uint32_t count, const off_t* offset,
               std::uint32_t& transferred) noexcept {
    transferred = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // An injected fault without an errno is an early end, as some file systems give one.
    bool endsEarly = false;
    if (ShouldFail(Operation::Read)) {
        if (errno != 0)
            return Fail(errno);
        endsEarly = true;
    }
    while (transferred < count) {
        const ssize_t got =
            endsEarly ? 0
            : offset == nullptr
                ? ::read(handle, bytes + transferred, count - transferred)
                : ::pread(handle, bytes + transferred, count - transferred, *offset + transferred);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (got == 0) {
            // A network or FUSE file system can end a read before the file ends. Taken
            // for the end of the file, that would cut a recording short; the size the file
            // has says which it was.
            const off_t reached =
                offset != nullptr ? *offset + static_cast<off_t>(transferred)
                                  : ::lseek(handle, 0, SEEK_CUR);
            struct stat info {};
            if (reached >= 0 && ::fstat(handle, &info) == 0 && reached < info.st_size) {
                SetLastError(error_code::ReadFault);
                return false;
            }
            SetLastError(error_code::HandleEof);
            break;
        }
        transferred += static_cast<std::uint32_t>(got);
    }
    return true;
}

} // namespace

bool ReadFile(NativeHandle handle, void* buffer, std::uint32_t count,
              std::uint32_t& transferred) noexcept {
    return ReadFully(handle, buffer, count, nullptr, transferred);
}

bool ReadFileAt(NativeHandle handle, void* buffer, std::uint32_t count, std::uint64_t offset,
                std::uint32_t& transferred) noexcept {
    transferred = 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return Fail(EINVAL);
    const auto start = static_cast<off_t>(offset);
    return ReadFully(handle, buffer, count, &start, transferred);
}

bool WriteFile(NativeHandle handle, const void* buffer, std::uint32_t count,
               std::uint32_t& transferred) noexcept {
    transferred = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (ShouldFail(Operation::Write))
        return Fail(errno);
    while (transferred < count) {
        const ssize_t put = ::write(handle, bytes + transferred, count - transferred);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (put == 0)
            return Fail(ENOSPC);
        transferred += static_cast<std::uint32_t>(put);
    }
    return true;
}

bool SetFilePointer(NativeHandle handle, std::int64_t distance, SeekOrigin origin,
                    std::int64_t& newPosition) noexcept {
    int whence = SEEK_SET;
    if (origin == SeekOrigin::Current)
        whence = SEEK_CUR;
    else if (origin == SeekOrigin::End)
        whence = SEEK_END;
    if (ShouldFail(Operation::Seek))
        return Fail(errno);
    const off_t result = ::lseek(handle, static_cast<off_t>(distance), whence);
    if (result < 0)
        return Fail(errno);
    newPosition = result;
    return true;
}

bool FlushFileBuffers(NativeHandle handle) noexcept {
    if (ShouldFail(Operation::Flush))
        return Fail(errno);
    return ::fsync(handle) == 0 || Fail(errno);
}

namespace {
std::atomic<bool> kernelCopyEnabled{true};

// Between two files of one file system the kernel copies in rounds of at most 16 pages
// through an internal pipe, and a round that starts inside a page makes the target's
// page cache grow in small pieces with a cost for each. When the copy starts off such
// a boundary, the piece up to the next boundary goes first and every later round is
// whole.
constexpr std::uint64_t KernelCopyRound = 16 * 4096;

// Copies [from, from + count) of the source to `to` in the target, both positions
// advancing; the bytes moved, or -1 when nothing could be.
ssize_t CopyData(NativeHandle source, off_t& from, NativeHandle target, off_t& to,
                 std::uint64_t count) noexcept {
    std::uint64_t first = count;
    if (const std::uint64_t intoRound = static_cast<std::uint64_t>(to) % KernelCopyRound;
        intoRound != 0)
        first = std::min(count, KernelCopyRound - intoRound);
    std::uint64_t moved = 0;
    while (moved < count) {
        const std::uint64_t piece = moved == 0 ? first : count - moved;
        ssize_t once;
        do {
            once = ::copy_file_range(source, &from, target, &to, piece, 0);
        } while (once < 0 && errno == EINTR);
        if (once <= 0)
            return moved == 0 ? once : static_cast<ssize_t>(moved);
        moved += static_cast<std::uint64_t>(once);
        // A short first piece is all there is for now; what it moved counts even when
        // the rest fails, and the caller asks again.
        if (static_cast<std::uint64_t>(once) < piece)
            break;
    }
    return static_cast<ssize_t>(moved);
}

// What the source holds from `position` up to `end` at the most: data or a hole, and
// where that ends, as the file system answers; all data where it cannot tell. `known`
// says what `position` holds when the previous extent told already (an extent of data
// ends where a hole begins, a hole where data begins), which saves a search.
enum class Kind { Unknown, Data, Hole };

off_t ExtentEnd(NativeHandle source, off_t position, off_t end, Kind known, bool& hole,
                off_t& dataEnd) noexcept {
    hole = false;
    dataEnd = end;
    if (known != Kind::Data) {
        off_t data = ::lseek(source, position, SEEK_DATA);
        if (data < 0) {
            // No data from here on: the rest of the file is a hole.
            struct stat info {};
            if (errno != ENXIO || ::fstat(source, &info) != 0 || info.st_size <= position)
                return end;
            data = info.st_size;
        }
        if (data > position) {
            hole = true;
            return std::min(data, end);
        }
    }
    const off_t holeStart = ::lseek(source, position, SEEK_HOLE);
    if (holeStart <= position)
        return end;
    dataEnd = holeStart;
    return std::min(holeStart, end);
}
} // namespace

void SetKernelCopyEnabled(bool enabled) noexcept {
    kernelCopyEnabled = enabled;
}

namespace {

// The input's holes are not copied: both positions move past them, and the target's
// unwritten bytes read as the zeros a hole holds, so a sparse recording stays sparse.
// `from` and `to` end behind what was copied; false when nothing counts as copied.
bool CopyExtents(NativeHandle source, off_t& from, NativeHandle target, off_t& to,
                 std::uint64_t count, KnownData* known = nullptr) noexcept {
    if (!kernelCopyEnabled || fault_injection::TurnsKernelCopiesOff())
        return false;
    if (fault_injection::ShouldFail(Operation::Copy))
        return false;
    if (from < 0 || to < 0 ||
        count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max() - from))
        return false;
    const off_t start = from;
    const off_t end = from + static_cast<off_t>(count);
    bool endsInHole = false;
    bool failed = false;
    Kind next = Kind::Unknown;
    while (from < end) {
        bool hole = false;
        off_t extentEnd = 0;
        const auto at = static_cast<std::uint64_t>(from);
        if (known != nullptr && next != Kind::Hole && at >= known->from && at < known->to) {
            extentEnd = static_cast<off_t>(std::min(known->to, static_cast<std::uint64_t>(end)));
        } else {
            off_t dataEnd = 0;
            extentEnd = ExtentEnd(source, from, end, next, hole, dataEnd);
            if (known != nullptr && !hole)
                *known = {static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(dataEnd)};
        }
        next = hole ? Kind::Data : Kind::Hole;
        if (hole) {
            to += extentEnd - from;
            from = extentEnd;
            endsInHole = true;
            continue;
        }
        const ssize_t moved =
            CopyData(source, from, target, to, static_cast<std::uint64_t>(extentEnd - from));
        if (moved <= 0) {
            failed = moved < 0;
            break;
        }
        endsInHole = false;
        if (from < extentEnd)
            break;
    }
    // A hole at the end counts only once the target is as long as the copy. Where it
    // cannot be made so, nothing counts: the caller copies all of it as bytes, and meets
    // the fault itself.
    struct stat info {};
    if (endsInHole && ::fstat(target, &info) == 0 && info.st_size < to &&
        ::ftruncate(target, to) != 0) {
        to -= from - start;
        from = start;
        return false;
    }
    return from != start || !failed;
}

} // namespace

bool CopyFileRange(NativeHandle source, NativeHandle target, std::uint64_t count,
                   std::uint64_t& copied) noexcept {
    copied = 0;
    const int savedErrno = errno;
    off_t from = ::lseek(source, 0, SEEK_CUR);
    off_t to = ::lseek(target, 0, SEEK_CUR);
    const off_t start = from;
    const bool done = CopyExtents(source, from, target, to, count);
    if (from < 0 || to < 0) {
        errno = savedErrno;
        return false;
    }
    copied = static_cast<std::uint64_t>(from - start);
    // The search for holes moves the source's position: both go where the copy ended.
    const bool positioned =
        ::lseek(source, from, SEEK_SET) >= 0 && ::lseek(target, to, SEEK_SET) >= 0;
    errno = savedErrno;
    if (!positioned) {
        copied = 0;
        return false;
    }
    return done;
}

bool CopyFileRangeAt(NativeHandle source, std::uint64_t sourceOffset, NativeHandle target,
                     std::uint64_t targetOffset, std::uint64_t count, std::uint64_t& copied,
                     KnownData* known) noexcept {
    copied = 0;
    constexpr auto offMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (sourceOffset > offMax || targetOffset > offMax)
        return false;
    const int savedErrno = errno;
    off_t from = static_cast<off_t>(sourceOffset);
    off_t to = static_cast<off_t>(targetOffset);
    const bool done = CopyExtents(source, from, target, to, count, known);
    copied = static_cast<std::uint64_t>(from) - sourceOffset;
    errno = savedErrno;
    return done;
}

bool SetFileSize(NativeHandle handle, std::uint64_t size) noexcept {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return Fail(EFBIG);
    if (ShouldFail(Operation::Write))
        return Fail(errno);
    int result;
    do {
        result = ::ftruncate(handle, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || Fail(errno);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, InvalidHandle)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, InvalidHandle);
    }
    return *this;
}

File::~File() {
    Close();
}

namespace {
// Why an open input cannot be repaired, or 0 when it is a regular file, which is then
// read with blocking calls again.
SystemError RefuseUnlessRegularFile(NativeHandle handle) noexcept {
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return SystemErrorFromErrno(errno);
    if (S_ISDIR(info.st_mode))
        return SystemErrorFromErrno(EISDIR);
    if (!S_ISREG(info.st_mode))
        return error_code::BadFileType;
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SystemErrorFromErrno(errno);
    return error_code::Success;
}
} // namespace

// Only regular files are inputs. The file is opened without waiting, since a FIFO
// without a writer would hold open() until one came, and its type is judged on what was
// opened, so that a name swapped in between changes nothing; a device would never end.
File File::OpenForReading(const std::filesystem::path& path) noexcept {
    File file(OpenLocked(path.c_str(), O_RDONLY | O_NONBLOCK, LOCK_SH));
    if (!file.IsOpen()) {
        // A socket cannot be opened at all, and only a special file gives ENXIO.
        if (GetLastError() == SystemErrorFromErrno(ENXIO))
            SetLastError(error_code::BadFileType);
        return file;
    }
    if (const SystemError refused = RefuseUnlessRegularFile(file.handle_);
        refused != error_code::Success) {
        file.Close();
        SetLastError(refused);
    }
    return file;
}

File File::CreateForWriting(const std::filesystem::path& path) noexcept {
    // Truncate only once the lock is held: opening with O_TRUNC would empty a file that
    // is also our own input, reached through a link or another name.
    File file(OpenLocked(path.c_str(), O_WRONLY | O_CREAT, LOCK_EX));
    // A new file is empty already. Truncating it anyway makes ext4 treat it as a file
    // being replaced and write all of it back when it is closed, which stalls the close.
    struct stat info {};
    const bool empty = file.IsOpen() && ::fstat(file.handle_, &info) == 0 && info.st_size == 0;
    if (file.IsOpen() && !empty && ::ftruncate(file.handle_, 0) != 0) {
        const int cause = errno;
        file.Close();
        Fail(cause);
    }
    return file;
}

// Through the process's own link to the open file: the same file even where its name has
// gone or now names another.
File File::ReopenForReading(NativeHandle handle) noexcept {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    File file(OpenLocked(link, O_RDONLY, LOCK_SH));
    struct stat opened {};
    struct stat original {};
    if (file.IsOpen() && (::fstat(file.handle_, &opened) != 0 || ::fstat(handle, &original) != 0 ||
                          opened.st_dev != original.st_dev || opened.st_ino != original.st_ino)) {
        file.Close();
        SetLastError(error_code::BadFileType);
    }
    return file;
}

File File::CreateNew(const std::filesystem::path& path) noexcept {
    return File(OpenLocked(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, LOCK_EX));
}

bool File::Close() noexcept {
    if (handle_ == InvalidHandle)
        return true;
    const int result = ::close(std::exchange(handle_, InvalidHandle));
    if (ShouldFail(Operation::Close))
        return Fail(errno);
    return result == 0 || Fail(errno);
}

} // namespace platform
