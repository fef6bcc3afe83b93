#pragma once

#include "cli/cli_options.h"
#include "batch/repair_run.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The run on a terminal: the log goes to standard output as it grows, the two bars and
// the current file to standard error when that is a terminal, and questions are read
// from standard input.
class CTerminalView final : public IRepairRunView {
public:
    CTerminalView(const std::vector<std::wstring>& runLog, OverwriteMode overwriteMode,
                  bool interactiveInput, bool progressOnStderr);

    void SetOverallPosition(int position) override;
    void SetFilePosition(int position) override;
    void SetCurrentFile(std::wstring_view sourcePath) override;
    bool AskOverwrite(std::wstring_view question) override;
    bool AskCancel(std::wstring_view question) override;
    void SourceSkipped(std::wstring_view sourcePath, std::wstring_view outputPath,
                       SkipReason reason) override;
    void RunFinished() override;

    // Writes the log lines not yet written.
    void FlushLog();
    // The terminal changed its size (SIGWINCH); only sets a flag, so a signal handler
    // may call it.
    static void NoteResize() noexcept;
    // The errno of the first log line that did not reach standard output; 0 while every
    // one did.
    int LogWriteError() const noexcept { return logWriteError; }

private:
    bool AskYesNo(std::wstring_view question);
    void DrawProgress();
    void ClearProgress();

    const std::vector<std::wstring>& log;
    std::size_t linesWritten = 0;
    int logWriteError = 0;
    OverwriteMode overwrite;
    bool interactive;
    bool showProgress;
    bool progressDrawn = false;
    int overallPosition = 0;
    int filePosition = 0;
    // Tenths of a per cent last drawn, and when: the terminal is redrawn only when a
    // figure changes.
    int drawnOverall = -1;
    int drawnFile = -1;
    std::chrono::steady_clock::time_point lastDrawn;
    std::wstring currentFile;
    // Columns of the terminal; 0 when it does not say.
    int columns = 0;
};
