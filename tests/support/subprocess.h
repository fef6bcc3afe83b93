#pragma once

#include <initializer_list>
#include <spawn.h>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
    int exitStatus = -1; // -1 when the process did not exit normally (killed by a signal)
    std::string out;
    std::string err;
};

// The argument vector the exec family takes: pointers into `argv`, ended by null. Valid
// while `argv` lives.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv);

// The lines as a program writes them, each ended by a line feed.
std::string OutputLines(std::initializer_list<std::string> lines);

// Starts the program `argv[0]` (an absolute path) with `actions` in a session of its own,
// with no controlling terminal unless the actions open one: what the child would ask a
// person at a terminal never reaches the terminal the tests run from. Throws when the
// program cannot be started.
pid_t SpawnInOwnSession(const std::vector<std::string>& argv,
                        const posix_spawn_file_actions_t* actions);

// Runs the program `argv[0]` (an absolute path) with the given arguments, without a shell,
// stdin from /dev/null, and collects its stdout and stderr separately.
ProcessResult RunProcess(const std::vector<std::string>& argv);

} // namespace test_support
