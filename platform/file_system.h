#pragma once

#include "platform/last_error.h"

#include <cstdint>
#include <filesystem>
#include <optional>

// Questions about names in the file system, and deletion. Failures set the thread's
// last error.
namespace platform {

// Whether an entry of that name exists, whatever it is (file, directory, a link even
// when it leads nowhere).
bool PathEntryExists(const std::filesystem::path& path) noexcept;
bool IsExistingDirectory(const std::filesystem::path& path) noexcept;
// The size of the file the path names; nothing when it cannot be found.
std::optional<std::uint64_t> FindFileSize(const std::filesystem::path& path) noexcept;
// Flushes a file's data and its directory entry to stable storage, so that the file
// survives a crash; only then may anything rely on it, such as deleting its source.
bool FlushToStableStorage(const std::filesystem::path& path) noexcept;
// Removes a file (never a directory).
bool DeleteFile(const std::filesystem::path& path) noexcept;
// Gives a file a new name in the same file system, replacing whatever had that name (a
// symbolic link there is replaced, not followed).
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
// The same, but only while nothing has the new name: fails with 80 (file exists) when
// something does, and leaves both names as they were.
bool RenameIfFree(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
// Whether another open of the file holds its lock, as a program does that keeps the file
// open with deny-write sharing (our own input included). False when the file cannot be
// opened or its file system has no locks.
bool IsHeldOpenWithLock(const std::filesystem::path& path) noexcept;

} // namespace platform
