#pragma once

#include <filesystem>
#include <optional>

// The file the running program was started from; nullopt when the system does not say.
std::optional<std::filesystem::path> RunningExecutablePath();

// Whether the program runs with root rights (effective user 0), the rights a system-wide
// change would need.
bool IsRunningWithRootRights() noexcept;
