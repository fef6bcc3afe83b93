#pragma once

#include "platform/file_io.h"

#include <cstdint>
#include <filesystem>
#include <optional>

// What tells one file from another, and one state of a file from a later one. Failures
// set the thread's last error.
namespace platform {

struct FileSnapshot {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    // Last modification, in nanoseconds since the epoch.
    std::int64_t modified = 0;

    // The same file, whatever names lead to it (hard links, symbolic links).
    bool SameFileAs(const FileSnapshot& other) const noexcept {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const FileSnapshot&) const = default;
};

std::optional<FileSnapshot> SnapshotOf(NativeHandle handle) noexcept;
// Follows symbolic links: the snapshot is of the file that opening the path would reach.
std::optional<FileSnapshot> SnapshotOf(const std::filesystem::path& path) noexcept;

} // namespace platform
