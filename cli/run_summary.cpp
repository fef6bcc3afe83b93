#include "cli/run_summary.h"

#include "platform/last_error.h"
#include "platform/path_text.h"
#include "platform/system_error_text.h"

namespace {

std::string ErrorInWords(std::uint32_t code) {
    return platform::NativeFromWide(GetSystemErrorText(code));
}

std::string Why(const FileOutcome& outcome) {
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
        return "not a recording this program can repair";
    case RepairResult::ErrorRead:
        if (outcome.systemError == platform::error_code::HandleEof)
            return "not a recording this program can repair: it ends inside its headers";
        return "could not be read: " + ErrorInWords(outcome.systemError);
    case RepairResult::ErrorSave:
        return "the repaired file could not be saved: " + ErrorInWords(outcome.systemError);
    }
    return std::string();
}

} // namespace

std::string RunSummary(const std::vector<FileOutcome>& outcomes, std::size_t files,
                       const std::wstring& destination) {
    std::size_t repaired = 0;
    std::string notRepaired;
    for (const FileOutcome& outcome : outcomes) {
        if (outcome.result == RepairResult::Repaired) {
            ++repaired;
            continue;
        }
        notRepaired += "  " + platform::NativeFromWide(outcome.source) + ": " + Why(outcome) + "\n";
    }
    std::string summary = "Repaired " + std::to_string(repaired) + " of " + std::to_string(files) +
                          (files == 1 ? " file" : " files");
    summary += repaired == 0 ? ".\n" : ", into " + platform::NativeFromWide(destination) + ".\n";
    if (!notRepaired.empty())
        summary += "Not repaired:\n" + notRepaired;
    if (outcomes.size() < files)
        summary += "Not reached after the cancellation: " + std::to_string(files - outcomes.size()) +
                   (files - outcomes.size() == 1 ? " file.\n" : " files.\n");
    return summary;
}
