// What other runs, signals and file systems do to a run of the command line: none of them
// may cost a recording, leave an unfinished file or end a batch unreported.

#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace test_support;

namespace {

// A run of the command line started by fork and exec, so that the child can be given an
// environment, a limit or a closed log before it starts; its output goes to files.
class CliProcess {
public:
    struct Setup {
        std::string program = CM_CLI_EXECUTABLE;
        // CM_FAULT_INJECTION for the program with the seam.
        std::optional<std::string> fault;
        std::optional<rlim_t> fileSizeLimit;
        // Standard output is a pipe whose reader is gone.
        bool logReaderGone = false;
    };

    CliProcess(const Setup& setup, const std::vector<std::string>& arguments,
               const std::filesystem::path& scratch)
        : outPath(scratch / "stdout.txt"), errPath(scratch / "stderr.txt") {
        std::vector<std::string> argv{setup.program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        int pipeEnds[2] = {-1, -1};
        if (setup.logReaderGone && ::pipe(pipeEnds) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork");
        if (pid == 0) {
            ::setsid();
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, STDIN_FILENO);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (setup.logReaderGone) {
                ::close(pipeEnds[0]);
                ::dup2(pipeEnds[1], STDOUT_FILENO);
            } else {
                ::dup2(out, STDOUT_FILENO);
            }
            ::dup2(err, STDERR_FILENO);
            // What the child inherits from the test is undone: the program must set up
            // its signals itself.
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGXFSZ, SIG_DFL);
            if (setup.fileSizeLimit) {
                const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (setup.fault)
                ::setenv("CM_FAULT_INJECTION", setup.fault->c_str(), 1);
            else
                ::unsetenv("CM_FAULT_INJECTION");
            std::vector<char*> pointers;
            for (std::string& a : argv)
                pointers.push_back(a.data());
            pointers.push_back(nullptr);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
        if (setup.logReaderGone) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
    }

    // Waits until the child stopped itself at the seam's pause; false when it ended first.
    bool WaitUntilPaused() {
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid)
            return false;
        if (WIFSTOPPED(status))
            return true;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid = -1;
        return false;
    }
    void Signal(int number) const { ::kill(pid, number); }
    // Lets a paused child go on and waits for its end: its exit status, -1 if killed.
    int Finish() {
        if (pid > 0) {
            ::kill(pid, SIGCONT);
            int status = 0;
            ::waitpid(pid, &status, 0);
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid = -1;
        }
        return exitStatus;
    }
    std::string Out() const { return Text(outPath); }
    std::string Err() const { return Text(errPath); }

    ~CliProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    static std::string Text(const std::filesystem::path& path) {
        const Bytes bytes = std::filesystem::exists(path) ? ReadFileBytes(path) : Bytes{};
        return std::string(bytes.begin(), bytes.end());
    }

    std::filesystem::path outPath;
    std::filesystem::path errPath;
    pid_t pid = -1;
    int exitStatus = -1;
};

CliProcess::Setup WithSeam(const std::string& fault) {
    CliProcess::Setup setup;
    setup.program = CM_CLI_WITH_SEAM_EXECUTABLE;
    setup.fault = fault;
    return setup;
}

// `frames` frames of 300 bytes with an index chunk after every fifth, the last one cut.
Bytes Recording(std::size_t frames) {
    RecordingBuilder builder(RecordingLayout{.indexChunkLength = 512, .framesPerIndexChunk = 5});
    builder.AddFrames(frames, 300);
    return builder.CutAt(builder.Data().size() - 100);
}

} // namespace

// Two runs repair recordings of the same name into one folder, each told not to overwrite
// and to delete its sources. The one that started first reaches its rename last: the name
// is taken by then, so it keeps both and deletes its source only because its own copy is
// on disk under the other name.
TEST(CliStopping, TwoRunsIntoOneFolderKeepBothRecordings) {
    TempDir dir;
    for (const char* folder : {"a", "b", "out"})
        std::filesystem::create_directory(dir / folder);
    const Bytes first = Recording(12);
    const Bytes second = Recording(17);
    WriteFileBytes(dir / "a" / "clip.avi", first);
    WriteFileBytes(dir / "b" / "clip.avi", second);
    const Bytes firstRepaired = RepairBytes(first).output;
    const Bytes secondRepaired = RepairBytes(second).output;
    const std::string out = (dir / "out").string();

    CliProcess early(WithSeam("Rename:1:stop"),
                     {"-d", out, "--no-overwrite", "--delete-sources", (dir / "b" / "clip.avi").string()},
                     dir / "b");
    ASSERT_TRUE(early.WaitUntilPaused());
    CliProcess late(CliProcess::Setup{},
                    {"-d", out, "--no-overwrite", "--delete-sources", (dir / "a" / "clip.avi").string()},
                    dir / "a");
    EXPECT_EQ(late.Finish(), 0) << late.Err();
    EXPECT_EQ(early.Finish(), 0) << early.Err();

    EXPECT_EQ(FolderNames(dir / "out"), (std::vector<std::string>{"clip_fixed (2).avi", "clip_fixed.avi"}));
    EXPECT_EQ(ReadFileBytes(dir / "out" / "clip_fixed.avi"), firstRepaired);
    EXPECT_EQ(ReadFileBytes(dir / "out" / "clip_fixed (2).avi"), secondRepaired);
    EXPECT_NE(early.Out().find("Saved as " + out + "/clip_fixed (2).avi"), std::string::npos)
        << early.Out();
    EXPECT_FALSE(std::filesystem::exists(dir / "a" / "clip.avi"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b" / "clip.avi"));
}

// A file system that ends a read early (network, FUSE) must not make a run take the rest
// of the recording for cut off and delete its source: wherever the early end comes, the
// run either repairs all of it or reports a read error and keeps the source.
TEST(CliStopping, ReadThatEndsEarlyNeverCostsTheSource) {
    const Bytes recording = Recording(40);
    const Bytes repaired = RepairBytes(recording).output;
    int readErrors = 0;
    for (int nth = 1; nth <= 24; ++nth) {
        SCOPED_TRACE("read #" + std::to_string(nth));
        TempDir dir;
        WriteFileBytes(dir / "clip.avi", recording);
        CliProcess run(WithSeam("Read:" + std::to_string(nth) + ":0"),
                       {"--no-overwrite", "--delete-sources", (dir / "clip.avi").string()},
                       dir.Path());
        const int status = run.Finish();
        if (status == 0) {
            EXPECT_EQ(ReadFileBytes(dir / "clip_fixed.avi"), repaired);
            continue;
        }
        ++readErrors;
        EXPECT_EQ(status, 1) << run.Err();
        EXPECT_EQ(ReadFileBytes(dir / "clip.avi"), recording);
        EXPECT_NE(run.Out().find("Error 0x0000001e while reading input file."), std::string::npos)
            << run.Out();
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"clip.avi", "stderr.txt", "stdout.txt"}));
    }
    EXPECT_GT(readErrors, 10);
}

// A logout (SIGHUP) or a service stop (SIGTERM) in the middle of a repair ends the run as
// a confirmed Cancel does: the unfinished file is removed, the log says so, the source
// stays, and the rest of the batch is not begun.
TEST(CliStopping, TerminationEndsTheRunAsACancel) {
    for (const int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        TempDir dir;
        const Bytes recording = Recording(30);
        WriteFileBytes(dir / "a.avi", recording);
        WriteFileBytes(dir / "b.avi", recording);
        CliProcess run(WithSeam("Write:3:stop"),
                       {"--delete-sources", (dir / "a.avi").string(), (dir / "b.avi").string()},
                       dir.Path());
        ASSERT_TRUE(run.WaitUntilPaused());
        run.Signal(number);
        EXPECT_EQ(run.Finish(), 130) << run.Err();
        EXPECT_EQ(FolderNames(dir.Path()),
                  (std::vector<std::string>{"a.avi", "b.avi", "stderr.txt", "stdout.txt"}));
        EXPECT_EQ(run.Out(), (dir / "a.avi").string() + "\nCancelled.\nRepair finished.\n");
    }
}

// A file size limit (ulimit -f) makes the repair's write fail with "file too large", a
// save error like any other; the signal that the limit sends does not kill the program.
TEST(CliStopping, FileSizeLimitIsASaveError) {
    TempDir dir;
    const Bytes recording = Recording(60);
    WriteFileBytes(dir / "clip.avi", recording);
    CliProcess::Setup setup;
    setup.fileSizeLimit = 8000;
    CliProcess run(setup, {"--delete-sources", (dir / "clip.avi").string()}, dir.Path());
    EXPECT_EQ(run.Finish(), 1) << run.Err();
    EXPECT_NE(run.Out().find("Error 0x000000df while saving output file."), std::string::npos)
        << run.Out();
    EXPECT_EQ(ReadFileBytes(dir / "clip.avi"), recording);
    EXPECT_FALSE(std::filesystem::exists(dir / "clip_fixed.avi"));
}

// A log whose reader went away (the pipe into a pager that was quit) is a log that could
// not be written: the batch goes on to its end and the program says so, rather than die
// after the first file.
TEST(CliStopping, ClosedLogPipeDoesNotEndTheBatch) {
    TempDir dir;
    const Bytes recording = Recording(12);
    WriteFileBytes(dir / "a.avi", recording);
    WriteFileBytes(dir / "b.avi", recording);
    CliProcess::Setup setup;
    setup.logReaderGone = true;
    CliProcess run(setup, {(dir / "a.avi").string(), (dir / "b.avi").string()}, dir.Path());
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "a_fixed.avi"));
    EXPECT_TRUE(std::filesystem::exists(dir / "b_fixed.avi"));
    EXPECT_NE(run.Err().find("the run log could not be written to standard output"),
              std::string::npos)
        << run.Err();
}
