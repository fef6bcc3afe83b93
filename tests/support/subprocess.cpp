#include "tests/support/subprocess.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            ThrowErrno("pipe2");
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int Read() const { return fds[0]; }
    int Write() const { return fds[1]; }
    void CloseRead() { Close(fds[0]); }
    void CloseWrite() { Close(fds[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int fds[2] = {-1, -1};
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

// Both pipes are drained together: a child that fills one pipe while the parent blocks on
// the other would otherwise never finish.
void Drain(Pipe& out, Pipe& err, std::string& outText, std::string& errText) {
    pollfd fds[2] = {{out.Read(), POLLIN, 0}, {err.Read(), POLLIN, 0}};
    std::string* texts[2] = {&outText, &errText};
    char buffer[65536];
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ThrowErrno("read");
            if (n == 0) {
                fds[i].fd = -1; // poll ignores negative descriptors
                --open;
                continue;
            }
            texts[i]->append(buffer, static_cast<std::size_t>(n));
        }
    }
}

} // namespace

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

std::string OutputLines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

pid_t SpawnInOwnSession(const std::vector<std::string>& argv,
                        const posix_spawn_file_actions_t* actions) {
    if (argv.empty())
        throw std::invalid_argument("no program to start");
    std::vector<char*> args = ArgvPointers(argv);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, args[0], actions, &attributes, args.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawnError != 0)
        throw std::system_error(spawnError, std::generic_category(), "posix_spawn " + argv[0]);
    return pid;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    Pipe out;
    Pipe err;
    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.Get(), out.Write(), 1);
    ::posix_spawn_file_actions_adddup2(actions.Get(), err.Write(), 2);

    const pid_t pid = SpawnInOwnSession(argv, actions.Get());
    out.CloseWrite();
    err.CloseWrite();

    ProcessResult result;
    Drain(out, err, result.out, result.err);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            ThrowErrno("waitpid");
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace test_support
