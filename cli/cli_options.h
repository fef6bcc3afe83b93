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

// Parses the program's arguments, its own name first, the usual way: "-d DIR", "-dDIR",
// "--destination=DIR", "--" before file names. On a usage error returns nothing and puts
// the reason into `error`. Needs the application object, which names the program.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error);

// What --help and --version print, made by the same parser.
std::string CliHelpText();
std::string CliVersionText();
