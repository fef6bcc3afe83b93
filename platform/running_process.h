#pragma once

#include <filesystem>
#include <optional>

// The file the running program was started from; nullopt when the system does not say.
std::optional<std::filesystem::path> RunningExecutablePath();

// Whether the program runs with root rights (effective user 0), the rights a system-wide
// change would need.
bool IsRunningWithRootRights() noexcept;

namespace platform {

// A standard stream that is closed would be taken by the first file the program opens,
// and what the program writes there would go into that file. Each closed one is held by
// /dev/null instead; true when standard output was closed.
bool HoldClosedStandardStreams() noexcept;

// How many processors this program may run on (its affinity), at least 1.
unsigned ProcessorsAvailable() noexcept;

} // namespace platform
