#include "cli/cli_options.h"
#include "cli/terminal_view.h"
#include "platform/path_text.h"
#include "text/process_catalog.h"
#include "wizard/batch/job_rules.h"
#include "wizard/batch/repair_run.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int ExitRepaired = 0;
constexpr int ExitHadErrors = 1;
constexpr int ExitUsage = 2;
constexpr int ExitCancelled = 130;

CRepairRun* runToCancel = nullptr;
volatile std::sig_atomic_t interrupts = 0;

// Ctrl-C is the Cancel button: the run asks at its next poll. A second Ctrl-C before
// that poll stops the program at once, for a file whose scan does not poll.
extern "C" void OnInterrupt(int) {
    interrupts = interrupts + 1;
    if (interrupts > 1 && runToCancel != nullptr && runToCancel->CancelPending())
        ::_exit(ExitCancelled);
    if (runToCancel != nullptr)
        runToCancel->RequestCancel();
}

void InstallInterruptHandler(CRepairRun& run) {
    runToCancel = &run;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void PrintError(const std::string& message) {
    std::fprintf(stderr, "clip-mender-cli: %s\n", message.c_str());
}

std::wstring AbsoluteWide(const std::string& path) {
    return platform::WideFromPath(std::filesystem::absolute(path).lexically_normal());
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        PrintError(error);
        std::fputs("Try 'clip-mender-cli --help'.\n", stderr);
        return ExitUsage;
    }
    if (options->help) {
        std::fputs(kCliUsage, stdout);
        return ExitRepaired;
    }
    if (options->version) {
        std::fputs("Quorvial Harvane Clip Mender 8.1.11\n", stdout);
        return ExitRepaired;
    }

    CMessageCatalog& catalog = TheMessageCatalog();
    catalog.Load();

    CClipMendJob job;
    std::vector<std::wstring> files;
    for (const std::string& file : options->files)
        files.push_back(AbsoluteWide(file));
    // Without a destination, the folder the files share is offered, as the wizard does.
    TakeFileSelection(job, files, options->deleteSources);
    std::wstring destination = job.destinationDir;
    if (options->destination)
        destination =
            options->destination->empty() ? std::wstring() : AbsoluteWide(*options->destination);
    else if (destination.empty()) {
        PrintError("the files lie in different folders; choose one with --destination");
        return ExitUsage;
    }
    if (const DestinationCheck check = CheckDestination(destination);
        check != DestinationCheck::Accepted) {
        PrintError(platform::NativeFromWide(catalog.GetText(DestinationMessageKey(check))));
        return ExitUsage;
    }
    job.destinationDir = destination;

    const bool interactive = ::isatty(STDIN_FILENO) != 0;
    const bool terminalProgress = ::isatty(STDERR_FILENO) != 0;
    OverwriteMode overwrite = options->overwrite;
    if (overwrite == OverwriteMode::Default)
        overwrite = interactive ? OverwriteMode::Ask : OverwriteMode::Refuse;
    job.askBeforeOverwrite = overwrite != OverwriteMode::Overwrite;

    MeasureSourceSizes(job);
    if (terminalProgress)
        std::fprintf(stderr, "%s\n",
                     platform::NativeFromWide(ReviewSummaryLine(job, catalog)).c_str());

    CTerminalView view(job.log, overwrite, interactive, terminalProgress);
    CRepairRun run(job, view, catalog);
    InstallInterruptHandler(run);
    run.RunRepairs();
    runToCancel = nullptr;

    if (run.WasCancelled())
        return ExitCancelled;
    return job.hadErrors ? ExitHadErrors : ExitRepaired;
}
