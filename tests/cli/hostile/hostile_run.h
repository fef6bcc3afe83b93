#pragma once

#include "tests/cli/hostile/limited_process.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

inline const std::string Finished = "Repair finished.";
inline const std::string Invalid = "Invalid input file format.";

// A folder with the files of one run; the repaired copies go to "out".
struct HostileRun {
    HostileRun();

    std::string Add(const std::string& name, const Bytes& content) const;
    // `content` followed by zeros up to `size` bytes, which take no room on disk.
    std::string AddSparse(const std::string& name, const Bytes& content, std::uint64_t size) const;
    std::filesystem::path Output(const std::string& stem) const;
    LimitedResult Run(const std::vector<std::string>& files, const ChildLimits& limits = {},
                      const std::vector<std::string>& options = {}) const;

    TempDir dir;
};

// A file the program must turn down with `line` (exit status 1), creating no output.
LimitedResult ExpectTurnedDown(const HostileRun& run, const std::string& file,
                               const std::string& line, const ChildLimits& limits = {});

// An index chunk of 128 bytes after every fifth frame.
RecordingLayout IndexedLayout();
// A cut-off recording of that layout that repairs cleanly.
RecordingBuilder Repairable(std::size_t frames = 12);

// Where `pattern` first occurs in `bytes` from `from` on; throws when it does not.
std::size_t Find(const Bytes& bytes, const std::string& pattern, std::size_t from = 0);

} // namespace test_support
