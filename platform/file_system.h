#pragma once

#include "platform/file_identity.h"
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

enum class Removal { Removed, Trashed, Changed, Failed };
// What becomes of a file that TakeIfStill found unchanged, under the name it has by then:
// Removed or Trashed, or Failed with the last error set, when the file goes back to its
// name.
using Disposal = Removal (*)(const std::filesystem::path& taken, const void* context) noexcept;

// Takes the file at `path` away only while it is still `expected`: the same file, of the
// same size and modification time. The name is first moved aside to a name of this
// process's own in the same folder, so that what is checked is what `dispose` is given,
// even when another program puts a new file at `path` in between; a file that changed
// goes back to its name (Changed). A symbolic link at `path` is judged by the file it
// leads to, from its own folder, and handed on itself.
Removal TakeIfStill(const std::filesystem::path& path, const FileSnapshot& expected,
                    Disposal dispose, const void* context) noexcept;
// TakeIfStill that removes the file, as unlinking it would.
Removal RemoveIfStill(const std::filesystem::path& path, const FileSnapshot& expected) noexcept;

// The mark that says a file is a repair this program had not finished, kept with the
// file where its file system keeps extended attributes. A file so marked that no process
// holds open any more was left by a run that was stopped (killed, or its machine lost
// power), and may go. False where the mark cannot be kept: such files are never taken
// for leftovers.
bool MarkAsUnfinished(NativeHandle handle) noexcept;
// Takes the mark away once the file is finished, before its lock goes with its handle: a
// finished file waiting for its rename is no leftover.
void ClearUnfinishedMark(NativeHandle handle) noexcept;
bool IsAbandonedUnfinished(const std::filesystem::path& path) noexcept;

// Takes from `target` the permission bits (read, write, execute for owner, group and
// others) that `source` lacks, as far as the target's file system keeps them: a copy is
// never more open than its source, nor than the new file it was made as. A recording that
// only its owner may read keeps that in its repaired copy.
void CopyPermissionBits(NativeHandle source, NativeHandle target) noexcept;

} // namespace platform
