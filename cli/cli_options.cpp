#include "cli/cli_options.h"

const char* const kCliUsage =
    "Usage: clip-mender-cli [options] FILE...\n"
    "Repairs AVI screen recordings that were cut off while being written. Each FILE is\n"
    "repaired into DIR/<name>_fixed.avi; the run log goes to standard output.\n"
    "\n"
    "Options:\n"
    "  -d, --destination DIR  folder for the repaired files (default: the folder the\n"
    "                         files share)\n"
    "      --ask              ask before an existing output file is overwritten\n"
    "                         (default when standard input is a terminal)\n"
    "      --overwrite        overwrite existing output files without asking\n"
    "      --no-overwrite     never overwrite: an existing output skips its source\n"
    "                         (default when standard input is not a terminal)\n"
    "      --delete-sources   delete each source after its repair, as long as every\n"
    "                         file of the run so far was repaired\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 all files repaired, 1 some file was not repaired, 2 usage or\n"
    "destination error, 130 cancelled.\n";

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error) {
    CliOptions options;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyFiles || argument.empty() || argument[0] != '-' || argument == "-") {
            options.files.push_back(argument);
        } else if (argument == "--") {
            onlyFiles = true;
        } else if (argument == "-d" || argument == "--destination") {
            if (i + 1 == arguments.size()) {
                error = "option " + argument + " needs a folder";
                return std::nullopt;
            }
            options.destination = arguments[++i];
        } else if (argument.rfind("--destination=", 0) == 0) {
            options.destination = argument.substr(14);
        } else if (argument == "--ask") {
            options.overwrite = OverwriteMode::Ask;
        } else if (argument == "--overwrite") {
            options.overwrite = OverwriteMode::Overwrite;
        } else if (argument == "--no-overwrite") {
            options.overwrite = OverwriteMode::Refuse;
        } else if (argument == "--delete-sources") {
            options.deleteSources = true;
        } else if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else {
            error = "unknown option " + argument;
            return std::nullopt;
        }
    }
    if (options.files.empty() && !options.help && !options.version) {
        error = "no files to repair";
        return std::nullopt;
    }
    return options;
}
