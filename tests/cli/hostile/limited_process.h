#pragma once

#include "tests/support/subprocess.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace test_support {

// What the child changes about itself between fork and exec, so that it meets a limit
// the test cannot create otherwise.
struct ChildLimits {
    // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored so that a write past it fails with EFBIG
    // instead of killing the child.
    std::optional<rlim_t> fileSizeLimit;
    // RLIMIT_CPU in seconds: a child that reads an endless input ends, killed, instead of
    // holding the test forever.
    std::optional<rlim_t> cpuSeconds;
    // Run as this user and group (root only): the permission checks then apply to it.
    std::optional<uid_t> user;
    std::optional<gid_t> group;
};

// Root reads and changes any file whatever its mode bits: as root the child then runs as
// "nobody", so that the permission checks apply. False when there is no such user.
bool DropRootToNobody(ChildLimits& limits);

struct LimitedResult : ProcessResult {
    // The child's peak resident set size, as wait4 reports it.
    std::uint64_t peakResidentBytes = 0;
};

// Runs `argv[0]` (an absolute path) with stdin from /dev/null. Standard output and error
// go to files in `scratch`, which keeps a chatty child from blocking on a full pipe.
LimitedResult RunLimited(const std::vector<std::string>& argv, const ChildLimits& limits,
                         const std::filesystem::path& scratch);

} // namespace test_support
