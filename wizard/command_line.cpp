/*
 * Scans the arguments from left to right and returns a finished text for the first help or version
 * option it meets; it prints nothing itself, and when both are given the earlier one wins.
 */
#include "wizard/command_line.h"

#include "text/product_constants.h"

namespace {

const char* const HelpText =
    "Usage: clip-mender [options] [FILE-OR-FOLDER...]\n"
    "Repairs AVI screen recordings that were cut off while being written, in a wizard.\n"
    "The recordings named, and the .avi files directly inside the folders named, go\n"
    "into its list of files to repair.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Displays help on commandline options.\n"
    "  -v, --version  Displays version information.\n"
    "\n"
    "Qt's own options, such as -platform and -style, are taken as well.\n"
    "clip-mender-cli repairs from a terminal or a script.\n";

} // namespace

std::optional<std::string> InformationAskedFor(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--")
            break;
        // Only whole arguments match: "-hv" or "--help=all" is passed over like a file name or one
        // of Qt's options, and the scan goes on.
        if (argument == "-h" || argument == "--help")
            return std::string(HelpText);
        if (argument == "-v" || argument == "--version") {
            // The product's name is ASCII.
            return std::string(ProductDisplayName.begin(), ProductDisplayName.end()) + " " +
                   std::string(ProductVersion) + "\n";
        }
    }
    // Also reached when the vector is empty, since the loop starts past the program's name.
    return std::nullopt;
}
