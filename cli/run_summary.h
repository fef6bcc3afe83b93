#pragma once

#include "batch/repair_run.h"

#include <string>
#include <vector>

// Why a source was not repaired, in words: "could not be read: Permission denied
// (0x00000005)". A system error shows with the number the run log gives it.
std::string OutcomeInWords(const FileOutcome& outcome);

// The closing words for a user at a terminal: how many files were repaired and where to,
// and for each one that was not, why, in words. `files` counts the sources of the run,
// those a cancellation left unreached included.
std::string RunSummary(const std::vector<FileOutcome>& outcomes, std::size_t files,
                       const std::wstring& destination);

// What was done when a second Ctrl-C ended the program at once, `current` the source being
// repaired then (empty between two sources).
std::string EndedAtOnceSummary(const std::vector<FileOutcome>& outcomes, std::size_t files,
                               const std::wstring& destination, const std::wstring& current);
