#include "batch/job_rules.h"
#include "batch/repair_run.h"
#include "cli/cli_options.h"
#include "cli/ctrl_c.h"
#include "cli/run_summary.h"
#include "cli/terminal_view.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/running_process.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "text/process_catalog.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

constexpr int ExitRepaired = 0;
constexpr int ExitHadErrors = 1;
constexpr int ExitUsage = 2;

void PrintError(const std::string& message) {
    std::fprintf(stderr, "clip-mender-cli: %s\n", message.c_str());
}

// Nothing when the path cannot be made absolute, as when the working folder was removed.
std::optional<std::wstring> AbsoluteWide(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        PrintError("cannot use " + path + ": " + error.message() +
                   " (the working folder may no longer exist)");
        return std::nullopt;
    }
    return platform::WideFromPath(absolute.lexically_normal());
}

} // namespace

int main(int argc, char** argv) {
    const bool outputClosed = platform::HoldClosedStandardStreams();
    platform::IgnoreWriteSignals();
    // The parser's help names the program by the application object's first argument:
    // its own name, not the path it was started by.
    std::vector<char*> qtArguments(argv, argv + argc);
    char programName[] = "clip-mender-cli";
    qtArguments[0] = programName;
    int qtArgumentCount = argc;
    QCoreApplication application(qtArgumentCount, qtArguments.data());
    std::string error;
    const auto options = ParseCliOptions(std::vector<std::string>(argv, argv + argc), error);
    if (!options) {
        PrintError(error);
        std::fputs("Try 'clip-mender-cli --help'.\n", stderr);
        return ExitUsage;
    }
    if (options->help) {
        std::fputs(CliHelpText().c_str(), stdout);
        return ExitRepaired;
    }
    if (options->version) {
        std::fputs(CliVersionText().c_str(), stdout);
        return ExitRepaired;
    }

    CMessageCatalog& catalog = TheMessageCatalog();
    catalog.Load();

    CClipMendJob job;
    std::vector<std::wstring> files;
    for (const std::string& file : options->files) {
        const auto absolute = AbsoluteWide(file);
        if (!absolute)
            return ExitUsage;
        if (!platform::IsExistingDirectory(platform::PathFromWide(*absolute))) {
            files.push_back(*absolute);
            continue;
        }
        // A folder stands for the recordings in it, as in the wizard's list.
        const std::vector<std::wstring> inside = RecordingsInFolder(*absolute);
        if (inside.empty())
            PrintError(file + ": holds no .avi file");
        files.insert(files.end(), inside.begin(), inside.end());
    }
    if (files.empty()) {
        PrintError("no files to repair");
        std::fputs("Try 'clip-mender-cli --help'.\n", stderr);
        return ExitUsage;
    }
    // Without a destination, the folder the files share is offered, as the wizard does.
    TakeFileSelection(job, files, options->deleteSources);
    std::wstring destination = job.destinationDir;
    if (options->destination) {
        destination.clear();
        if (!options->destination->empty()) {
            const auto absolute = AbsoluteWide(*options->destination);
            if (!absolute)
                return ExitUsage;
            destination = *absolute;
        }
    } else if (destination.empty()) {
        PrintError("the files lie in different folders; choose one with --destination");
        return ExitUsage;
    }
    if (const DestinationCheck check = CheckDestination(destination);
        check != DestinationCheck::Accepted) {
        PrintError(platform::NativeFromWide(catalog.GetText(DestinationMessageKey(check))));
        return ExitUsage;
    }
    job.destinationDir = destination;

    // Questions go where the user sees them, even with standard error in a file; without
    // a terminal the run behaves as for a script.
    platform::ControllingTerminal terminal;
    const bool terminalProgress = platform::IsTerminal(STDERR_FILENO);
    OverwriteMode overwrite = options->overwrite;
    if (overwrite == OverwriteMode::Default)
        overwrite = terminal.IsOpen() ? OverwriteMode::Ask : OverwriteMode::Refuse;
    job.askBeforeOverwrite = overwrite != OverwriteMode::Overwrite;

    MeasureSourceSizes(job);
    if (terminalProgress)
        std::fprintf(stderr, "%s\n",
                     platform::NativeFromWide(ReviewSummaryLine(job, catalog)).c_str());

    CTerminalView view(job.log, overwrite, terminal.IsOpen() ? &terminal : nullptr,
                       terminalProgress);
    CRepairRun run(job, view, catalog);
    view.FollowOutcomes(run.Outcomes(), job.files.size(), job.destinationDir);
    ctrl_c::Follow(run);
    // The progress line follows the terminal's width.
    platform::SetSignalAction(platform::Signal::Resize, CTerminalView::NoteResize);
    run.RunRepairs();
    ctrl_c::Release();
    if (terminalProgress)
        std::fputs(RunSummary(run.Outcomes(), job.files.size(), job.destinationDir).c_str(),
                   stderr);

    // The log is what a script reads: a log that did not arrive is a failed run.
    int logError = view.LogWriteError();
    if (logError == 0 && std::fflush(stdout) != 0)
        logError = errno;
    if (outputClosed)
        logError = EBADF;
    if (logError != 0)
        PrintError(std::string("the run log could not be written to standard output: ") +
                   std::strerror(logError));

    if (run.WasCancelled())
        return ctrl_c::CancelledExitStatus;
    return job.hadErrors || run.DeletionFailed() || logError != 0 ? ExitHadErrors : ExitRepaired;
}
