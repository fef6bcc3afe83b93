#pragma once

#include <optional>
#include <string>
#include <vector>

// What `clip-mender --help` or `--version` prints, as clip-mender-cli prints its own, for
// the program's arguments (its own name first); nothing when they ask for the wizard.
// Asked before any window system is touched, so that both answer on a terminal without a
// display. "--" ends the options: a file named "--help" goes into the list after it.
std::optional<std::string> InformationAskedFor(const std::vector<std::string>& arguments);
