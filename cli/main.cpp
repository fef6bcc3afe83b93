#include "cli/cli_options.h"
#include "cli/run_summary.h"
#include "cli/terminal_view.h"
#include "platform/path_text.h"
#include "text/process_catalog.h"
#include "batch/job_rules.h"
#include "batch/repair_run.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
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

extern "C" void OnResize(int) {
    CTerminalView::NoteResize();
}

void InstallSignalHandlers(CRepairRun& run) {
    runToCancel = &run;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // The progress line follows the terminal's width.
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, nullptr);
}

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

// A standard stream that is closed would be taken by the first file the program opens,
// and the run log would go into it. Each closed one is held by /dev/null instead; true
// when standard output was closed.
bool HoldClosedStandardStreams() {
    bool outputClosed = false;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held != stream && held >= 0)
            ::close(held);
        outputClosed = outputClosed || stream == STDOUT_FILENO;
    }
    return outputClosed;
}

} // namespace

int main(int argc, char** argv) {
    const bool outputClosed = HoldClosedStandardStreams();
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
        files.push_back(*absolute);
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
    InstallSignalHandlers(run);
    run.RunRepairs();
    runToCancel = nullptr;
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
        return ExitCancelled;
    return job.hadErrors || run.DeletionFailed() || logError != 0 ? ExitHadErrors : ExitRepaired;
}
