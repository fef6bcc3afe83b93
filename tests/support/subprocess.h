#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
    int exitStatus = -1; // -1 when the process did not exit normally (killed by a signal)
    std::string out;
    std::string err;
};

// Runs the program `argv[0]` (an absolute path) with the given arguments, without a shell,
// stdin from /dev/null, and collects its stdout and stderr separately.
ProcessResult RunProcess(const std::vector<std::string>& argv);

} // namespace test_support
