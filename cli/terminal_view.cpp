#include "cli/terminal_view.h"

#include "cli/ctrl_c.h"
#include "cli/run_summary.h"
#include "platform/path_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace {

std::string Utf8(std::wstring_view text) {
    return platform::NativeFromWide(text);
}

int Permille(int position) {
    return position / 10;
}

constexpr std::chrono::milliseconds RedrawInterval{100};

// Set when the terminal's size may have changed; the first draw reads it.
volatile std::sig_atomic_t resized = 1;

// Characters of UTF-8 text as a terminal counts columns, near enough: one for every
// character, whatever its bytes.
std::size_t Characters(const std::string& text) {
    std::size_t count = 0;
    for (const char byte : text)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// The first `count` characters of UTF-8 text, or its last `count` with `fromEnd`.
std::string TakeCharacters(const std::string& text, std::size_t count, bool fromEnd) {
    const std::size_t total = Characters(text);
    const std::size_t skip = fromEnd ? total - count : 0;
    std::string taken;
    std::size_t seen = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
            ++seen;
        if (seen > skip && seen <= skip + count)
            taken += byte;
    }
    return taken;
}

// A name too long for `room` characters loses its middle, where an ellipsis stands.
std::string ElideMiddle(const std::string& name, std::size_t room) {
    if (Characters(name) <= room)
        return name;
    if (room < 3)
        return std::string();
    const std::size_t kept = room - 1;
    return TakeCharacters(name, kept - kept / 2, false) + "\u2026" +
           TakeCharacters(name, kept / 2, true);
}

// What follows the name: "  file 100.0%  all 100.0%".
constexpr std::size_t FiguresWidth = 25;

} // namespace

void CTerminalView::NoteResize() noexcept {
    resized = 1;
}

CTerminalView::CTerminalView(const std::vector<std::wstring>& runLog, OverwriteMode overwriteMode,
                             platform::ControllingTerminal* questionTerminal, bool progressOnStderr)
    : log(runLog), overwrite(overwriteMode), terminal(questionTerminal),
      showProgress(progressOnStderr), stderrIsTerminal(progressOnStderr) {}

void CTerminalView::FollowOutcomes(const std::vector<FileOutcome>& runOutcomes, std::size_t files,
                                   std::wstring destination) {
    outcomes = &runOutcomes;
    fileCount = files;
    destinationDir = std::move(destination);
    PrepareLastWords();
}

void CTerminalView::PrepareLastWords() {
    if (outcomes == nullptr || !showProgress)
        return;
    ctrl_c::SetLastWords(EndedAtOnceSummary(*outcomes, fileCount, destinationDir,
                                            repairing ? currentFile : std::wstring()));
}

void CTerminalView::FlushLog() {
    if (linesWritten == log.size())
        return;
    ClearProgress();
    for (; linesWritten < log.size(); ++linesWritten) {
        if (std::fputs((Utf8(log[linesWritten]) + '\n').c_str(), stdout) < 0 && logWriteError == 0)
            logWriteError = errno;
    }
    if (std::fflush(stdout) != 0 && logWriteError == 0)
        logWriteError = errno;
    DrawProgress();
}

void CTerminalView::SetOverallPosition(int position) {
    overallPosition = position;
    DrawProgress();
}

void CTerminalView::SetFilePosition(int position) {
    filePosition = position;
    DrawProgress();
}

void CTerminalView::SetCurrentFile(std::wstring_view sourcePath) {
    FlushLog();
    currentFile = sourcePath;
    repairing = true;
    PrepareLastWords();
    drawnFile = -1;
    DrawProgress();
}

bool CTerminalView::AskOverwrite(std::wstring_view question) {
    FlushLog();
    overwriteInterrupted = false;
    // Without a terminal nobody would see the question: the output is kept, as for a
    // script.
    if (overwrite == OverwriteMode::Refuse || terminal == nullptr)
        return false;
    const Answer answer = AskYesNo(question);
    overwriteInterrupted = answer == Answer::Interrupted;
    return answer == Answer::Yes;
}

bool CTerminalView::AskCancel(std::wstring_view question) {
    FlushLog();
    // Without someone at the keyboard, Ctrl-C (or SIGINT) means cancel; so does a Ctrl-C
    // that ends the question, pressed by a user who wants out.
    return terminal == nullptr || AskYesNo(question) != Answer::No;
}

void CTerminalView::SourceSkipped(std::wstring_view sourcePath, std::wstring_view outputPath,
                                  SkipReason reason) {
    const char* why = nullptr;
    switch (reason) {
    case SkipReason::OutputIsASource:
        why = "is itself a file to repair in this run, and is never replaced";
        break;
    case SkipReason::OutputWrittenEarlier:
        why = "was written earlier in this run for another file of the same name";
        break;
    case SkipReason::OutputNotReplaced:
        why = "exists and was kept; --overwrite replaces it";
        break;
    }
    ClearProgress();
    std::fprintf(stderr, "clip-mender-cli: skipped %s: its output %s %s\n", Utf8(sourcePath).c_str(),
                 Utf8(outputPath).c_str(), why);
    std::fflush(stderr);
}

void CTerminalView::SourceDone() {
    repairing = false;
    PrepareLastWords();
    // Without a terminal no summary comes at the end: a script or a service's journal
    // learns of each failed file on standard error as it happens, one line each. A
    // skipped file has had its line, and a cancelled one is no error.
    if (stderrIsTerminal || outcomes == nullptr || outcomes->empty())
        return;
    const FileOutcome& outcome = outcomes->back();
    if (outcome.skipped || outcome.result == RepairResult::Repaired ||
        outcome.result == RepairResult::Cancelled)
        return;
    FlushLog();
    std::fprintf(stderr, "clip-mender-cli: %s: %s\n", Utf8(outcome.source).c_str(),
                 OutcomeInWords(outcome).c_str());
    std::fflush(stderr);
}

void CTerminalView::RunFinished() {
    ClearProgress();
    showProgress = false;
    FlushLog();
}

CTerminalView::Answer CTerminalView::AskYesNo(std::wstring_view question) {
    ClearProgress();
    std::fflush(stderr);
    Answer answer = Answer::No;
    {
        ctrl_c::QuestionOpen open;
        terminal->Write(Utf8(question) + " [y/N] ");
        std::string typed;
        switch (terminal->ReadLine(open.WakeHandle(), typed)) {
        case platform::TerminalReading::Line:
            if (typed == "y" || typed == "Y" || typed == "yes" || typed == "Yes" || typed == "YES")
                answer = Answer::Yes;
            break;
        case platform::TerminalReading::EndOfInput:
            terminal->Write("\n");
            break;
        case platform::TerminalReading::Interrupted:
            terminal->Write("\n");
            answer = Answer::Interrupted;
            break;
        }
    }
    drawnFile = drawnOverall = -1;
    DrawProgress();
    return answer;
}

void CTerminalView::DrawProgress() {
    if (!showProgress || currentFile.empty())
        return;
    const int file = Permille(filePosition);
    const int overall = Permille(overallPosition);
    if (file == drawnFile && overall == drawnOverall && progressDrawn)
        return;
    // Every line drawn costs the terminal, and over a remote shell the network, a
    // redraw: a tenth of a per cent waits for the next redraw time, a whole per cent
    // (the end of a file included) is drawn at once.
    const auto now = std::chrono::steady_clock::now();
    const auto wholeChanged = [](int figure, int drawn) {
        return drawn < 0 || figure / 10 != drawn / 10;
    };
    const bool wholePercent = wholeChanged(file, drawnFile) || wholeChanged(overall, drawnOverall);
    if (progressDrawn && !wholePercent && now - lastDrawn < RedrawInterval)
        return;
    lastDrawn = now;
    drawnFile = file;
    drawnOverall = overall;
    if (resized != 0) {
        resized = 0;
        columns = platform::TerminalColumns(STDERR_FILENO);
    }
    std::string name = Utf8(currentFile);
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    // The line must stay one line: a line as wide as the terminal wraps on some
    // terminals, and every redraw would then leave a line behind.
    if (columns > 0)
        name = ElideMiddle(name, static_cast<std::size_t>(
                                     std::max(columns - 1 - static_cast<int>(FiguresWidth), 0)));
    ctrl_c::SetProgressLineOpen(true);
    std::fprintf(stderr, "\r\033[K%s  file %3d.%d%%  all %3d.%d%%", name.c_str(), file / 10,
                 file % 10, overall / 10, overall % 10);
    std::fflush(stderr);
    progressDrawn = true;
}

void CTerminalView::ClearProgress() {
    if (!progressDrawn)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progressDrawn = false;
    ctrl_c::SetProgressLineOpen(false);
}
