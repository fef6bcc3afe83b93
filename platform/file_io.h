#pragma once

#include "platform/last_error.h"

#include <cstdint>
#include <filesystem>

// Files over POSIX descriptors with 64-bit positions. Every failure sets the thread's
// last error (last_error.h); nothing here throws.
namespace platform {

using NativeHandle = int;
inline constexpr NativeHandle InvalidHandle = -1;

enum class SeekOrigin { Begin, Current, End };

// Reads until `count` bytes arrived, the file ended or the call failed. A read that
// comes short at the end of the file succeeds and sets the last error to 38 (end of
// file), so callers can tell a truncated file from a failing device.
bool ReadFile(NativeHandle handle, void* buffer, std::uint32_t count,
              std::uint32_t& transferred) noexcept;
// Like ReadFile, from `offset`; the file position stays where it is.
bool ReadFileAt(NativeHandle handle, void* buffer, std::uint32_t count, std::uint64_t offset,
                std::uint32_t& transferred) noexcept;
bool WriteFile(NativeHandle handle, const void* buffer, std::uint32_t count,
               std::uint32_t& transferred) noexcept;
bool SetFilePointer(NativeHandle handle, std::int64_t distance, SeekOrigin origin,
                    std::int64_t& newPosition) noexcept;
bool FlushFileBuffers(NativeHandle handle) noexcept;
// Cuts the file to `size` bytes, or extends it with zeros.
bool SetFileSize(NativeHandle handle, std::uint64_t size) noexcept;

// Moves up to `count` bytes from the current position of `source` to the current position
// of `target` inside the kernel and advances both positions by `copied`; `copied` is 0 at
// the end of `source`. False where the kernel cannot copy between the two files (another
// file system, an old kernel) or the copy failed: the caller then copies the bytes itself
// and meets any real fault on the side where it lies. The last error is left alone.
bool CopyFileRange(NativeHandle source, NativeHandle target, std::uint64_t count,
                   std::uint64_t& copied) noexcept;
// Like CopyFileRange, between the given positions. The target's file position stays
// where it is, so that another thread may go on writing through it; the source's moves
// where the file system is asked for holes, so the source should be a handle of its own
// (File::ReopenForReading).
// `known`, where given, keeps where the source was last found to hold data between calls:
// a copy of one file in many pieces then asks the file system once for each stretch of
// data rather than once for each piece.
struct KnownData {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};
bool CopyFileRangeAt(NativeHandle source, std::uint64_t sourceOffset, NativeHandle target,
                     std::uint64_t targetOffset, std::uint64_t count, std::uint64_t& copied,
                     KnownData* known = nullptr) noexcept;
// Kernel copies are on by default; tests turn them off to compare both ways of copying.
void SetKernelCopyEnabled(bool enabled) noexcept;

// An open file that the object owns and closes. Both ways of opening let other
// processes read the file but not write it: the file carries an advisory lock while it
// is open (shared for reading, exclusive for writing), where the file system has locks.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Read-only access to an existing regular file. Anything else is refused at once: a
    // folder with 5 (access denied), a FIFO, socket or device with 222 (not a regular
    // file).
    static File OpenForReading(const std::filesystem::path& path) noexcept;
    // The open file behind `handle` once more, read-only, with a file position of its own.
    static File ReopenForReading(NativeHandle handle) noexcept;
    // Creates the file or truncates an existing one, write access. A file that this or
    // another process holds open with its lock is neither opened nor truncated: the
    // call fails with 32 (sharing violation).
    static File CreateForWriting(const std::filesystem::path& path) noexcept;
    // Creates a file that must not exist yet (80, file exists, when it does; a link at
    // the name is never followed), with the owner's default permissions, write access.
    static File CreateNew(const std::filesystem::path& path) noexcept;

    bool IsOpen() const noexcept { return handle_ != InvalidHandle; }
    NativeHandle Handle() const noexcept { return handle_; }
    // Some file systems (network, FUSE) report a failed write only here. The handle is
    // gone either way.
    bool Close() noexcept;

private:
    explicit File(NativeHandle handle) noexcept : handle_(handle) {}
    NativeHandle handle_ = InvalidHandle;
};

} // namespace platform
