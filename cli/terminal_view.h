#pragma once

#include "cli/cli_options.h"
#include "batch/repair_run.h"
#include "platform/terminal.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The run on a terminal: the log goes to standard output as it grows, the two bars and
// the current file to standard error when that is a terminal, and questions to the
// controlling terminal, where the user sees them whatever the standard streams are.
class CTerminalView final : public IRepairRunView {
public:
    // Without a terminal for questions nothing is asked: an existing output is kept, and
    // Ctrl-C cancels at the next poll.
    CTerminalView(const std::vector<std::wstring>& runLog, OverwriteMode overwriteMode,
                  platform::ControllingTerminal* questionTerminal, bool progressOnStderr);

    void SetOverallPosition(int position) override;
    void SetFilePosition(int position) override;
    void SetCurrentFile(std::wstring_view sourcePath) override;
    bool AskOverwrite(std::wstring_view question) override;
    bool AskCancel(std::wstring_view question) override;
    bool OverwriteQuestionInterrupted() const override { return overwriteInterrupted; }
    void SourceSkipped(std::wstring_view sourcePath, std::wstring_view outputPath,
                       SkipReason reason) override;
    void SourceDone() override;
    void RunFinished() override;

    // Keeps what a second Ctrl-C that ends the program at once is to say ready: the
    // outcomes so far of a run over `files` sources into `destination`. Only while the
    // progress shows on standard error, as the closing summary does.
    void FollowOutcomes(const std::vector<FileOutcome>& runOutcomes, std::size_t files,
                        std::wstring destination);

    // Writes the log lines not yet written.
    void FlushLog();
    // The terminal changed its size (SIGWINCH); only sets a flag, so a signal handler
    // may call it.
    static void NoteResize() noexcept;
    // The errno of the first log line that did not reach standard output; 0 while every
    // one did.
    int LogWriteError() const noexcept { return logWriteError; }

private:
    enum class Answer { Yes, No, Interrupted };

    Answer AskYesNo(std::wstring_view question);
    void DrawProgress();
    void ClearProgress();
    void PrepareLastWords();

    const std::vector<std::wstring>& log;
    std::size_t linesWritten = 0;
    int logWriteError = 0;
    OverwriteMode overwrite;
    platform::ControllingTerminal* terminal;
    bool overwriteInterrupted = false;
    bool showProgress;
    // Whether standard error is a terminal, for the whole run.
    const bool stderrIsTerminal;
    bool progressDrawn = false;
    int overallPosition = 0;
    int filePosition = 0;
    // Tenths of a per cent last drawn, and when: the terminal is redrawn only when a
    // figure changes.
    int drawnOverall = -1;
    int drawnFile = -1;
    std::chrono::steady_clock::time_point lastDrawn;
    std::wstring currentFile;
    // Whether the current file's repair runs: from its start to its outcome.
    bool repairing = false;
    const std::vector<FileOutcome>* outcomes = nullptr;
    std::size_t fileCount = 0;
    std::wstring destinationDir;
    // Columns of the terminal; 0 when it does not say.
    int columns = 0;
};
