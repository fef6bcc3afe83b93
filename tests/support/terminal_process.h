#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// Where a child on a pseudo-terminal has its standard streams and its terminal.
struct TerminalSetup {
    // Columns of the terminal; 0 leaves its size unset, as some terminals do.
    unsigned short columns = 0;
    // Whether the terminal is the child's controlling terminal, as in a shell's window.
    // Without it the child runs with no controlling terminal at all, as under setsid(1).
    bool controlling = true;
    // Standard input from the terminal, or else from /dev/null.
    bool inputFromTerminal = true;
    // Standard error into this file; empty for the terminal.
    std::filesystem::path errorFile{};
    // Standard output starts full, so that the child's first log line waits until the
    // test reads it: a hold between two polls of the run.
    bool logPipeFull = false;
};

// A child as a user at a terminal runs it. Standard output is a pipe, so that the log
// stays apart from what the terminal shows.
class TerminalProcess {
public:
    explicit TerminalProcess(const std::vector<std::string>& argv, const TerminalSetup& setup = {});
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // Reads the terminal until it shows `text`; false when nothing came for 20 s.
    bool WaitFor(const std::string& text);
    void Type(const std::string& text);
    // Ctrl-C at the keyboard: the terminal sends the signal to the programs in its
    // foreground.
    void TypeCtrlC() { Type("\x03"); }
    // Ctrl-S and Ctrl-Q: the terminal stops taking the program's output, and takes it again.
    void StopOutput() { Type("\x13"); }
    void StartOutput() { Type("\x11"); }
    // The signal Ctrl-C sends, as kill(1) sends it.
    void Interrupt();
    // The user makes the window wider or narrower; the terminal tells the program.
    void Resize(unsigned short columns);
    // Waits until the child waits in a write to `fd` (its standard output when the log
    // pipe is full, its standard error when the terminal holds its output back); false
    // when it did not within 20 s.
    bool WaitUntilWriting(int fd);
    // Waits until the child has taken every signal sent to it; false after 20 s.
    bool WaitUntilSignalsTaken();
    // Takes what standard output holds now, which makes room for the child's next lines.
    void TakeLog();

    // Waits for the child, reading the terminal and the log (without what filled the pipe
    // before the start); gives its exit status, -1 when it did not exit by itself within
    // 20 s of silence or was killed by a signal.
    int Finish(std::string& log);

    // Everything the terminal showed so far.
    std::string shown;

private:
    // Takes what the terminal holds; false when it holds nothing.
    bool ReadTerminal();
    void SetColumns(unsigned short columns);

    pid_t pid = -1;
    int master = -1;
    int terminal = -1;
    int output = -1;
    std::size_t prefilled = 0;
    std::string received;
};

} // namespace test_support
