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

} // namespace platform
