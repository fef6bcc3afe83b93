#pragma once

#include "platform/file_identity.h"
#include "platform/file_io.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// How a finished repair takes its name. The name is decided when the repair is put in
// place, not when it starts: another run, or another program, may have put a file there
// meanwhile.
struct OutputPlacement {
    enum class Choice { Replace, KeepBoth };
    // Whether whatever has the name may be replaced without asking: the user chose to
    // overwrite existing files.
    bool replaceAnything = true;
    // The file the user agreed to replace when the run came to this source. Replaced
    // without another question as long as it is still that file.
    std::optional<platform::FileSnapshot> agreedToReplace;
    // Asked when the name holds something the user has not agreed to replace; without it,
    // both are kept. Runs on the repair's thread.
    std::function<Choice(const std::filesystem::path& occupied)> askWhenTaken;
};

// The repaired file while it is not finished: it grows under a name that says so, in the
// output's own folder so that putting it in place stays inside one file system, and
// carries a mark by which a later run knows it for a leftover should this one be killed.
// An unfinished file never takes the output's name; it is removed unless it is put in
// place.
class CUnfinishedOutput {
public:
    // Files a stopped run left behind at this output's unfinished names are removed first;
    // Leftovers() lists them.
    explicit CUnfinishedOutput(const std::filesystem::path& outputPath);
    ~CUnfinishedOutput();
    CUnfinishedOutput(const CUnfinishedOutput&) = delete;
    CUnfinishedOutput& operator=(const CUnfinishedOutput&) = delete;

    // False, with the last error set, when no unfinished file could be made.
    bool Create();
    platform::File& File() noexcept { return file; }
    const std::vector<std::filesystem::path>& Leftovers() const noexcept { return leftovers; }

    // Closes and removes the file, if it was made and not put in place.
    void Discard() noexcept;
    // Flushes where something may be replaced, closes the file and gives it its final name
    // as `placement` says; false when that failed (the last error says why; the file is
    // removed). The file at PlacedAt is then this repair's, as `Identity` describes it.
    // Nothing after the rename can fail, not even for memory.
    bool PutInPlace(const OutputPlacement& placement);
    std::filesystem::path& PlacedAt() noexcept { return placedAt; }
    // The unfinished file as it was when it was closed.
    const std::optional<platform::FileSnapshot>& Identity() const noexcept { return identity; }

private:
    bool KeepBesideTheOther();
    // Gives the file the name `target`, as `rename` does; the name is kept once it is taken.
    bool Rename(std::filesystem::path target,
                bool (*rename)(const std::filesystem::path&, const std::filesystem::path&) noexcept);
    // Removes the unfinished file, keeping the last error that made it go.
    bool RemoveUnfinished() noexcept;

    std::filesystem::path outputPath;
    std::filesystem::path unfinishedPath;
    platform::File file;
    std::optional<platform::FileSnapshot> identity;
    std::filesystem::path placedAt;
    // Whether the unfinished file exists under its unfinished name, to be removed unless
    // it is put in place: whatever ends the repair, an exception included.
    bool made = false;
    std::vector<std::filesystem::path> leftovers;
};

// The names a finished repair takes when the output's own is kept for the file that has
// it: "clip_fixed (2).avi", "clip_fixed (3).avi" and so on.
std::filesystem::path AlternativeName(const std::filesystem::path& outputPath, int number);
