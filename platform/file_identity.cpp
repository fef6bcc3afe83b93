/*
 * Turns what the system reports about a file into a snapshot, from an open handle or a path. Both
 * ways share one conversion, so their results compare directly.
 */
#include "platform/file_identity.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {
namespace {

FileSnapshot FromStat(const struct stat& info) noexcept {
    FileSnapshot snapshot;
    snapshot.device = static_cast<std::uint64_t>(info.st_dev);
    snapshot.inode = static_cast<std::uint64_t>(info.st_ino);
    snapshot.size = static_cast<std::uint64_t>(info.st_size);
    // Widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
    snapshot.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return snapshot;
}

} // namespace

std::optional<FileSnapshot> SnapshotOf(NativeHandle handle) noexcept {
    struct stat info {};
    // Asks the open file itself, so a rename or removal of its name does not matter.
    if (::fstat(handle, &info) != 0) {
        SetLastErrorFromErrno(errno);
        return std::nullopt;
    }
    return FromStat(info);
}

std::optional<FileSnapshot> SnapshotOf(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        SetLastErrorFromErrno(errno);
        return std::nullopt;
    }
    return FromStat(info);
}

} // namespace platform
