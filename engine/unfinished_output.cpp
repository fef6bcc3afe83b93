#include "engine/unfinished_output.h"

#include "platform/file_system.h"
#include "platform/last_error.h"

#include <string>

namespace {

// How many names beside the output are tried for the unfinished file, should runs that
// are still going have theirs there.
constexpr int UnfinishedNameAttempts = 100;
// How many other names a finished repair tries when its own is kept for another file.
constexpr int AlternativeNameAttempts = 100;

std::filesystem::path UnfinishedName(const std::filesystem::path& outputPath, int attempt) {
    std::filesystem::path name = outputPath;
    if (attempt != 0) {
        name += ".";
        name += std::to_string(attempt + 1);
    }
    name += ".part";
    return name;
}

// Removes the file at `path` if a stopped run of this program left it there.
bool RemoveLeftover(const std::filesystem::path& path) {
    if (!platform::IsAbandonedUnfinished(path))
        return false;
    const auto snapshot = platform::SnapshotOf(path);
    return snapshot && platform::RemoveIfStill(path, *snapshot) == platform::Removal::Removed;
}

} // namespace

std::filesystem::path AlternativeName(const std::filesystem::path& outputPath, int number) {
    std::filesystem::path name = outputPath;
    name.replace_filename(outputPath.stem().string() + " (" + std::to_string(number) + ")" +
                          outputPath.extension().string());
    return name;
}

CUnfinishedOutput::CUnfinishedOutput(const std::filesystem::path& output) : outputPath(output) {}

CUnfinishedOutput::~CUnfinishedOutput() {
    Discard();
}

bool CUnfinishedOutput::Create() {
    for (int attempt = 0; attempt < UnfinishedNameAttempts; ++attempt) {
        unfinishedPath = UnfinishedName(outputPath, attempt);
        file = platform::File::CreateNew(unfinishedPath);
        if (!file.IsOpen() && platform::GetLastError() == platform::error_code::FileExists &&
            RemoveLeftover(unfinishedPath)) {
            leftovers.push_back(unfinishedPath);
            file = platform::File::CreateNew(unfinishedPath);
        }
        if (file.IsOpen()) {
            made = true;
            // Without the mark the file is still made; only a later run cannot know it.
            platform::MarkAsUnfinished(file.Handle());
            return true;
        }
        if (platform::GetLastError() != platform::error_code::FileExists)
            return false;
    }
    return false;
}

void CUnfinishedOutput::Discard() noexcept {
    if (!made)
        return;
    const platform::SystemError cause = platform::GetLastError();
    if (file.IsOpen())
        file.Close();
    platform::SetLastError(cause);
    RemoveUnfinished();
}

bool CUnfinishedOutput::PutInPlace(const OutputPlacement& placement) {
    identity = platform::SnapshotOf(file.Handle());
    if (!identity) {
        Discard();
        return false;
    }
    platform::ClearUnfinishedMark(file.Handle());
    if (!file.Close())
        return RemoveUnfinished();
    if (Rename(outputPath, platform::RenameIfFree))
        return true;
    if (platform::GetLastError() != platform::error_code::FileExists)
        return RemoveUnfinished();

    // The name was taken, at the start of the run or since.
    OutputPlacement::Choice choice = OutputPlacement::Choice::KeepBoth;
    const auto occupant = platform::SnapshotOf(outputPath);
    if (placement.replaceAnything ||
        (placement.agreedToReplace && occupant && occupant->SameFileAs(*placement.agreedToReplace)))
        choice = OutputPlacement::Choice::Replace;
    else if (placement.askWhenTaken)
        choice = placement.askWhenTaken(outputPath);
    if (choice == OutputPlacement::Choice::KeepBoth)
        return KeepBesideTheOther();
    // What replaces a file must be on disk first, so that a crash cannot leave an empty
    // file where a good copy was.
    if (!platform::FlushToStableStorage(unfinishedPath) ||
        !Rename(outputPath, platform::RenameReplacing))
        return RemoveUnfinished();
    return true;
}

bool CUnfinishedOutput::KeepBesideTheOther() {
    for (int number = 2; number < AlternativeNameAttempts + 2; ++number) {
        if (Rename(AlternativeName(outputPath, number), platform::RenameIfFree))
            return true;
        if (platform::GetLastError() != platform::error_code::FileExists)
            break;
    }
    return RemoveUnfinished();
}

bool CUnfinishedOutput::Rename(
    std::filesystem::path target,
    bool (*rename)(const std::filesystem::path&, const std::filesystem::path&) noexcept) {
    if (!rename(unfinishedPath, target))
        return false;
    made = false;
    placedAt = std::move(target);
    return true;
}

bool CUnfinishedOutput::RemoveUnfinished() noexcept {
    const platform::SystemError cause = platform::GetLastError();
    made = false;
    platform::DeleteFile(unfinishedPath);
    platform::SetLastError(cause);
    return false;
}
