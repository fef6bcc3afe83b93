/*
 * Puts the outcomes of a run into words for the terminal. RunSummary and EndedAtOnceSummary both
 * go through Summary, which counts the repaired files and gives every other outcome a line worded
 * by OutcomeInWords. The counts rest on `outcomes` holding one entry for each file the run has
 * finished with, while `files` is the number it was given.
 */
#include "cli/run_summary.h"

#include "platform/last_error.h"
#include "platform/path_text.h"

#include <cstdio>

namespace {

// The system's words for the error and its code as the log writes it ("Error 0x00000070
// while saving output file."): the words of the error a code stands for, and that code.
std::string ErrorInWords(std::uint32_t code) {
    // A code without a description gives a null pointer, which must not reach the std::string
    // constructor.
    const char* description = platform::DescribeSystemError(code);
    char number[16];
    // Eight digits are the most a 32-bit code needs, so prefix, digits and terminator take 11 of
    // the 16 bytes. Code 5 gives 0x00000005.
    std::snprintf(number, sizeof number, "0x%08x", code);
    return std::string(description != nullptr ? description : "[no error description found]") +
           " (" + number + ")";
}

} // namespace

// The order of the checks matters: a skip reason comes before everything else, then a missing
// result counts as a failure described by its system error, and only then is the result read. A
// repaired file gives an empty string.
std::string OutcomeInWords(const FileOutcome& outcome) {
    if (outcome.skipped) {
        switch (*outcome.skipped) {
        case SkipReason::OutputIsASource:
            return "skipped: its output would replace another recording of this run";
        case SkipReason::OutputWrittenEarlier:
            return "skipped: a file of the same name was repaired into its output earlier";
        case SkipReason::OutputNotReplaced:
            return "skipped: its output exists and was kept";
        }
    }
    if (!outcome.result)
        return "failed: " + ErrorInWords(outcome.systemError);
    switch (*outcome.result) {
    case RepairResult::Repaired:
        break;
    case RepairResult::InputSeemsIntact:
        return "it appears to be intact; nothing was written";
    case RepairResult::Cancelled:
        return "cancelled";
    case RepairResult::InvalidFormat:
        // The refusal, when there is one, follows as a sentence of its own.
        if (!outcome.refusal.empty())
            return "not a recording this program can repair. " +
                   platform::NativeFromWide(outcome.refusal);
        return "not a recording this program can repair";
    case RepairResult::ErrorRead:
        // Reaching the end of the file too early says that the recording is too short, not that
        // reading it failed, so it is worded as a format problem without an error code.
        if (outcome.systemError == platform::error_code::HandleEof)
            return "not a recording this program can repair: it ends inside its headers" +
                   (outcome.refusal.empty() ? std::string()
                                            : ". " + platform::NativeFromWide(outcome.refusal));
        return "could not be read: " + ErrorInWords(outcome.systemError);
    case RepairResult::ErrorSave:
        return "the repaired file could not be saved: " + ErrorInWords(outcome.systemError);
    }
    return std::string();
}

namespace {

// `current` is the file being repaired when the program was stopped, which has no outcome yet; it
// is empty when there is none.
std::string Summary(const std::vector<FileOutcome>& outcomes, std::size_t files,
                    const std::wstring& destination, const std::wstring& current) {
    std::size_t repaired = 0;
    std::string notRepaired;
    for (const FileOutcome& outcome : outcomes) {
        // An outcome without a result compares unequal to Repaired, so skipped and failed files go
        // on to the list below.
        if (outcome.result == RepairResult::Repaired) {
            ++repaired;
            continue;
        }
        notRepaired +=
            "  " + platform::NativeFromWide(outcome.source) + ": " + OutcomeInWords(outcome) + "\n";
    }
    if (!current.empty())
        notRepaired += "  " + platform::NativeFromWide(current) +
                       ": stopped while it was being repaired (its unfinished copy, ending in .part, "
                       "stays beside its output until the next repair of it)\n";
    std::string summary = "Repaired " + std::to_string(repaired) + " of " + std::to_string(files) +
                          (files == 1 ? " file" : " files");
    // The destination is named only when something was written there: "Repaired 2 of 3 files, into
    // DIR."
    summary += repaired == 0 ? ".\n" : ", into " + platform::NativeFromWide(destination) + ".\n";
    if (!notRepaired.empty())
        summary += "Not repaired:\n" + notRepaired;
    // The file under way counts as reached. With 10 files, 3 outcomes and a current one, 4 were
    // reached and 6 were not. The comparison also keeps the unsigned subtraction from wrapping.
    const std::size_t reached = outcomes.size() + (current.empty() ? 0 : 1);
    if (reached < files)
        summary += "Not reached after the cancellation: " + std::to_string(files - reached) +
                   (files - reached == 1 ? " file.\n" : " files.\n");
    return summary;
}

} // namespace

std::string RunSummary(const std::vector<FileOutcome>& outcomes, std::size_t files,
                       const std::wstring& destination) {
    // The empty string says that no file was interrupted halfway.
    return Summary(outcomes, files, destination, std::wstring());
}

// Differs from RunSummary in its first line and in naming the file that was cut off.
std::string EndedAtOnceSummary(const std::vector<FileOutcome>& outcomes, std::size_t files,
                               const std::wstring& destination, const std::wstring& current) {
    return "Stopped at once by a second Ctrl-C.\n" +
           Summary(outcomes, files, destination, current);
}
