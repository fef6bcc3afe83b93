#pragma once

#include <optional>
#include <string>
#include <vector>

enum class OverwriteMode { Default, Ask, Overwrite, Refuse };

struct CliOptions {
    std::optional<std::string> destination;
    OverwriteMode overwrite = OverwriteMode::Default;
    bool deleteSources = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

// Parses the arguments (without the program name). On a usage error returns nothing and
// puts the reason into `error`.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error);

extern const char* const kCliUsage;
