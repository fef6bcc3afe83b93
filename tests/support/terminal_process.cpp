#include "tests/support/terminal_process.h"

#include "tests/support/subprocess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_support {
namespace {

constexpr int SilenceMs = 20000;
// The child's own descriptor for the terminal while it starts; closed when it executes.
constexpr int ChildTerminal = 10;

// Fills the pipe that `writeEnd` writes to; gives how many bytes it took.
std::size_t FillPipe(int writeEnd) {
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '#');
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = ::write(writeEnd, block.data(), block.size());
        if (n <= 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    // Fill the last bytes one by one: a write of a block waits for room for all of it.
    for (char byte = '#'; ::write(writeEnd, &byte, 1) == 1;)
        ++filled;
    ::fcntl(writeEnd, F_SETFL, flags);
    return filled;
}

// Waits, in short steps, until `done` holds; false after the silence limit.
template <typename Condition> bool PollUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SilenceMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TerminalProcess::TerminalProcess(const std::vector<std::string>& argv, const TerminalSetup& setup) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    if (setup.columns != 0)
        SetColumns(setup.columns);
    const std::string terminalPath = ::ptsname(master);
    // Held open here too, so that the terminal stays whole while the child has it closed.
    terminal = ::open(terminalPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int out[2];
    if (terminal < 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no terminal side");
    output = out[0];
    if (setup.logPipeFull)
        prefilled = FillPipe(out[1]);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The first terminal that a session leader opens becomes its controlling terminal.
    ::posix_spawn_file_actions_addopen(&actions, ChildTerminal, terminalPath.c_str(),
                                       O_RDWR | O_CLOEXEC | (setup.controlling ? 0 : O_NOCTTY),
                                       0);
    if (setup.inputFromTerminal)
        ::posix_spawn_file_actions_adddup2(&actions, ChildTerminal, STDIN_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (setup.errorFile.empty())
        ::posix_spawn_file_actions_adddup2(&actions, ChildTerminal, STDERR_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.errorFile.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
    try {
        pid = SpawnInOwnSession(argv, &actions);
    } catch (...) {
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        throw;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
}

TerminalProcess::~TerminalProcess() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    for (const int fd : {master, terminal, output})
        if (fd >= 0)
            ::close(fd);
}

bool TerminalProcess::ReadTerminal() {
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    shown.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool TerminalProcess::WaitFor(const std::string& text) {
    while (shown.find(text) == std::string::npos) {
        pollfd wait{master, POLLIN, 0};
        if (::poll(&wait, 1, SilenceMs) <= 0 || !ReadTerminal())
            return false;
    }
    return true;
}

void TerminalProcess::Type(const std::string& text) {
    (void)!::write(master, text.data(), text.size());
}

void TerminalProcess::Interrupt() {
    ::kill(pid, SIGINT);
}

void TerminalProcess::Resize(unsigned short columns) {
    SetColumns(columns);
    ::kill(pid, SIGWINCH);
}

void TerminalProcess::SetColumns(unsigned short columns) {
    const winsize size{24, columns, 0, 0};
    ::ioctl(master, TIOCSWINSZ, &size);
}

bool TerminalProcess::WaitUntilWriting(int fd) {
    // While the child waits in a system call, the kernel shows its number and arguments.
    std::ostringstream writing;
    writing << SYS_write << " 0x" << std::hex << fd << ' ';
    return PollUntil([&] { return ProcFile(pid, "syscall").rfind(writing.str(), 0) == 0; });
}

bool TerminalProcess::WaitUntilSignalsTaken() {
    return PollUntil([&] {
        const std::string status = ProcFile(pid, "status");
        for (const char* field : {"SigPnd:", "ShdPnd:"}) {
            const std::size_t at = status.find(field);
            if (at == std::string::npos ||
                std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 16) != 0)
                return false;
        }
        return true;
    });
}

void TerminalProcess::TakeLog() {
    char buffer[4096];
    for (pollfd wait{output, POLLIN, 0}; ::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;) {
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n <= 0)
            return;
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

int TerminalProcess::Finish(std::string& log) {
    char buffer[4096];
    // The terminal is read along with the log: a child whose terminal is full waits.
    for (bool logOpen = true; logOpen;) {
        pollfd wait[2] = {{output, POLLIN, 0}, {master, POLLIN, 0}};
        if (::poll(wait, 2, SilenceMs) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        if ((wait[1].revents & POLLIN) != 0)
            ReadTerminal();
        if ((wait[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
            else
                logOpen = false;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    // What the child wrote last is on the terminal already.
    for (pollfd wait{master, POLLIN, 0}; ::poll(&wait, 1, 0) > 0 && ReadTerminal();) {
    }
    log = received.substr(std::min(prefilled, received.size()));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace test_support
