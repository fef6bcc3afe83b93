/*
 * Runs a program in a child process under limits on file size, processor time and user, and
 * returns its exit status, peak memory and both outputs. RunLimited opens the output files and
 * prepares the arguments before the fork; BecomeChild then only redirects, applies the limits and
 * executes. The parent waits, reads the files back and removes them.
 */
#include "tests/cli/hostile/limited_process.h"

#include "tests/support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

int OpenOrThrow(const std::filesystem::path& path, int flags) {
    // The descriptors opened here close at exec; the copies that dup2 makes on 0, 1 and 2 do not
    // inherit that flag and stay open.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    return fd;
}

// Between fork and exec only async-signal-safe calls: the test may run threads.
[[noreturn]] void BecomeChild(char* const* argv, const ChildLimits& limits, int in, int out,
                              int err) {
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0)
        ::_exit(126);
    // With the signal ignored, which lasts through exec, a write past the limit fails with an
    // error instead of killing the program. The limit also covers the captured output files.
    if (limits.fileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*limits.fileSizeLimit, *limits.fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(126);
    }
    if (limits.cpuSeconds) {
        const rlimit limit{*limits.cpuSeconds, *limits.cpuSeconds};
        if (::setrlimit(RLIMIT_CPU, &limit) != 0)
            ::_exit(126);
    }
    // The groups go first: once setuid has given up root, the process may no longer change them.
    if (limits.group && (::setgroups(0, nullptr) != 0 || ::setgid(*limits.group) != 0))
        ::_exit(126);
    if (limits.user && ::setuid(*limits.user) != 0)
        ::_exit(126);
    ::execve(argv[0], argv, environ);
    ::_exit(127);
}

} // namespace

// False only when root finds no such user; for anyone else `limits` stays as it was.
bool DropRootToNobody(ChildLimits& limits) {
    if (::geteuid() != 0)
        return true;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        return false;
    limits.user = nobody->pw_uid;
    limits.group = nobody->pw_gid;
    return true;
}

LimitedResult RunLimited(const std::vector<std::string>& argv, const ChildLimits& limits,
                         const std::filesystem::path& scratch) {
    const std::filesystem::path outPath = scratch / "child.out";
    const std::filesystem::path errPath = scratch / "child.err";
    const int in = OpenOrThrow("/dev/null", O_RDONLY);
    // Opened by the parent, so a child that has dropped root can still write to them. Files,
    // unlike pipes, cannot fill up and block the child while the parent waits.
    const int out = OpenOrThrow(outPath, O_WRONLY | O_CREAT | O_TRUNC);
    const int err = OpenOrThrow(errPath, O_WRONLY | O_CREAT | O_TRUNC);

    std::vector<char*> arguments = ArgvPointers(argv);

    const pid_t pid = ::fork();
    if (pid == 0)
        BecomeChild(arguments.data(), limits, in, out, err);
    // Saved at once, because the closes below may change errno.
    const int forkError = errno;
    ::close(in);
    ::close(out);
    ::close(err);
    if (pid < 0)
        throw std::system_error(forkError, std::generic_category(), "fork");

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "wait4");

    LimitedResult result;
    // -1 means a signal ended the child, as when its processor time runs out; 126 is a failed
    // setup and 127 a failed exec.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // KiB
    const Bytes outBytes = ReadFileBytes(outPath);
    const Bytes errBytes = ReadFileBytes(errPath);
    result.out.assign(outBytes.begin(), outBytes.end());
    result.err.assign(errBytes.begin(), errBytes.end());
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

} // namespace test_support
