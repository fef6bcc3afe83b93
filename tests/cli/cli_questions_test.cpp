// The command line's questions and Ctrl-C, on a pseudo-terminal that is the program's
// controlling terminal, as in a shell's window, or with no controlling terminal at all.
#include "tests/support/recording_builder.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace test_support;

namespace {

const std::string OverwriteQuestion = "Do you want to overwrite it? [y/N] ";
const std::string CancelQuestion = "Are you sure you want to cancel this operation? [y/N] ";

// Recordings a.avi, b.avi, ... in a temporary folder; the first one's output exists.
struct Recordings {
    explicit Recordings(int count, bool firstOutputExists = true) {
        for (int i = 0; i < count; ++i) {
            const std::string name(1, static_cast<char>('a' + i));
            WriteFileBytes(dir / (name + ".avi"), SmallCutOffRecording(25, 20000));
            sources.push_back((dir / (name + ".avi")).string());
        }
        if (firstOutputExists)
            WriteFileBytes(dir / "a_fixed.avi", {'o', 'l', 'd'});
    }
    std::vector<std::string> Command(std::vector<std::string> options = {}) const {
        options.insert(options.begin(), CM_CLI_EXECUTABLE);
        options.insert(options.end(), sources.begin(), sources.end());
        return options;
    }
    bool Replaced(const std::string& output) const {
        return std::filesystem::exists(dir / output) && ReadFileBytes(dir / output).size() > 3;
    }

    TempDir dir;
    std::vector<std::string> sources;
};

std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// The question reaches the user at the terminal even when standard error goes to a file
// and standard input is not the terminal; the answer typed there counts.
TEST(CliQuestions, AskedOnTheControllingTerminalWithStandardErrorInAFile) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        Recordings recordings(1);
        const std::filesystem::path errors = recordings.dir / "errors.txt";
        TerminalProcess cli(recordings.Command(),
                            {.inputFromTerminal = false, .errorFile = errors});
        ASSERT_TRUE(cli.WaitFor(OverwriteQuestion)) << cli.shown;
        cli.Type(yes ? "y\n" : "n\n");
        std::string log;
        EXPECT_EQ(cli.Finish(log), yes ? 0 : 1);
        EXPECT_EQ(recordings.Replaced("a_fixed.avi"), yes);
        EXPECT_NE(cli.shown.find("File " + (recordings.dir / "a_fixed.avi").string() +
                                 " already exists."),
                  std::string::npos)
            << cli.shown;
        const std::string errorText = FileText(errors);
        EXPECT_EQ(errorText.find(OverwriteQuestion), std::string::npos) << errorText;
        EXPECT_EQ(errorText.find("exists and was kept") != std::string::npos, !yes) << errorText;
        EXPECT_EQ(log,
                  yes ? OutputLines({recordings.sources[0], "Repair finished."})
                      : OutputLines({recordings.sources[0], "Cancelled.", "", "Repair finished."}));
    }
}

// With no controlling terminal the program behaves as in a script, even with a terminal
// on standard input and standard error: nothing is asked and the existing output stays.
TEST(CliQuestions, WithoutAControllingTerminalNothingIsAsked) {
    for (const char* option : {"", "--ask"}) {
        SCOPED_TRACE(option);
        Recordings recordings(1);
        std::vector<std::string> options;
        if (*option != '\0')
            options.push_back(option);
        TerminalProcess cli(recordings.Command(options), {.controlling = false});
        std::string log;
        EXPECT_EQ(cli.Finish(log), 1);
        EXPECT_FALSE(recordings.Replaced("a_fixed.avi"));
        EXPECT_EQ(cli.shown.find(OverwriteQuestion), std::string::npos) << cli.shown;
        EXPECT_NE(cli.shown.find("exists and was kept"), std::string::npos) << cli.shown;
        EXPECT_EQ(log, OutputLines({recordings.sources[0], "Cancelled.", "", "Repair finished."}));
    }
}

// Ctrl-C at the overwrite question is the Cancel it is everywhere else: the program asks
// whether to cancel. Going on brings the overwrite question back.
TEST(CliQuestions, CtrlCAtTheOverwriteQuestionAsksWhetherToCancel) {
    const struct {
        const char* name;
        std::string cancelAnswer;
        int exitStatus;
    } cases[] = {
        {"cancel", "y\n", 130},
        {"Ctrl-C again", "\x03", 130},
        {"go on", "n\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recordings recordings(2);
        TerminalProcess cli(recordings.Command());
        ASSERT_TRUE(cli.WaitFor(OverwriteQuestion));
        cli.TypeCtrlC();
        ASSERT_TRUE(cli.WaitFor(CancelQuestion)) << cli.shown;
        cli.Type(c.cancelAnswer);
        if (c.exitStatus == 0) {
            const std::string again = "File " + (recordings.dir / "a_fixed.avi").string() +
                                      " already exists.\r\n\r\n" + OverwriteQuestion;
            ASSERT_TRUE(cli.WaitFor(CancelQuestion + "n\r\n" + again)) << cli.shown;
            cli.Type("y\n");
        }
        std::string log;
        EXPECT_EQ(cli.Finish(log), c.exitStatus);
        if (c.exitStatus == 0) {
            EXPECT_EQ(log, OutputLines({recordings.sources[0], recordings.sources[1],
                                        "Repair finished."}));
            EXPECT_TRUE(recordings.Replaced("a_fixed.avi"));
        } else {
            EXPECT_EQ(log,
                      OutputLines({recordings.sources[0], "Cancelled.", "", "Repair finished."}));
            EXPECT_FALSE(recordings.Replaced("a_fixed.avi"));
            EXPECT_FALSE(std::filesystem::exists(recordings.dir / "b_fixed.avi"));
            EXPECT_NE(cli.shown.find("Repaired 0 of 2 files.\r\nNot repaired:\r\n  " +
                                     recordings.sources[0] + ": cancelled\r\n"),
                      std::string::npos)
                << cli.shown;
        }
    }
}

// The cancel question that a Ctrl-C during a repair brings: another Ctrl-C means yes.
// A log line that waits for room holds the run between two files while Ctrl-C arrives.
TEST(CliQuestions, CtrlCAtTheCancelQuestionMeansYes) {
    Recordings recordings(3, false);
    TerminalProcess cli(recordings.Command(), {.logPipeFull = true});
    ASSERT_TRUE(cli.WaitUntilWriting(STDOUT_FILENO));
    cli.Interrupt();
    ASSERT_TRUE(cli.WaitUntilSignalsTaken());
    cli.TakeLog();
    ASSERT_TRUE(cli.WaitFor(CancelQuestion)) << cli.shown;
    cli.TypeCtrlC();
    std::string log;
    EXPECT_EQ(cli.Finish(log), 130);
    EXPECT_EQ(log, OutputLines({recordings.sources[0], recordings.sources[1], "Cancelled.",
                                "Repair finished."}));
    EXPECT_TRUE(std::filesystem::exists(recordings.dir / "a_fixed.avi"));
    EXPECT_FALSE(std::filesystem::exists(recordings.dir / "b_fixed.avi"));
    EXPECT_FALSE(std::filesystem::exists(recordings.dir / "c_fixed.avi"));
}

// Without a terminal Ctrl-C (or a SIGINT from a script) cancels at the next poll without
// a question.
TEST(CliQuestions, WithoutATerminalCtrlCCancelsAtTheNextPoll) {
    Recordings recordings(3, false);
    const std::filesystem::path errors = recordings.dir / "errors.txt";
    TerminalProcess cli(recordings.Command(), {.controlling = false,
                                               .inputFromTerminal = false,
                                               .errorFile = errors,
                                               .logPipeFull = true});
    ASSERT_TRUE(cli.WaitUntilWriting(STDOUT_FILENO));
    cli.Interrupt();
    ASSERT_TRUE(cli.WaitUntilSignalsTaken());
    std::string log;
    EXPECT_EQ(cli.Finish(log), 130);
    EXPECT_EQ(log, OutputLines({recordings.sources[0], recordings.sources[1], "Cancelled.",
                                "Repair finished."}));
    EXPECT_EQ(FileText(errors), "");
    EXPECT_FALSE(std::filesystem::exists(recordings.dir / "b_fixed.avi"));
}

// A second Ctrl-C before the run took up the first ends the program at once, as for a
// file whose scan does not poll; the terminal is left on a line of its own and says what
// was done.
TEST(CliQuestions, ASecondCtrlCEndsAtOnceAndSaysWhatWasDone) {
    Recordings recordings(3, false);
    TerminalProcess cli(recordings.Command(), {.logPipeFull = true});
    ASSERT_TRUE(cli.WaitUntilWriting(STDOUT_FILENO));
    cli.Interrupt();
    ASSERT_TRUE(cli.WaitUntilSignalsTaken());
    cli.Interrupt();
    const std::string said = "\r\033[KStopped at once by a second Ctrl-C.\r\n"
                             "Repaired 1 of 3 files, into " +
                             recordings.dir.Path().string() +
                             ".\r\nNot reached after the cancellation: 2 files.\r\n";
    // Read only once the program has ended: room in the log would let the line through.
    EXPECT_TRUE(cli.WaitFor(said)) << cli.shown;
    std::string log;
    EXPECT_EQ(cli.Finish(log), 130);
    EXPECT_EQ(log, "") << "the log line that waited was never written";
    EXPECT_EQ(cli.shown.substr(cli.shown.size() - 2), "\r\n") << cli.shown;
}

// The second Ctrl-C may come while the progress line is being drawn: the line is cleared
// before the closing words. A terminal that holds its output back (Ctrl-S) holds the
// program in the draw that follows the answer to the overwrite question.
TEST(CliQuestions, ASecondCtrlCDuringADrawClearsTheProgressLine) {
    Recordings recordings(2, false);
    WriteFileBytes(recordings.dir / "b_fixed.avi", {'o', 'l', 'd'});
    TerminalProcess cli(recordings.Command());
    ASSERT_TRUE(cli.WaitFor(OverwriteQuestion));
    cli.StopOutput();
    cli.Type("y\n");
    ASSERT_TRUE(cli.WaitUntilWriting(STDERR_FILENO));
    cli.Interrupt();
    ASSERT_TRUE(cli.WaitUntilSignalsTaken());
    cli.Interrupt();
    cli.StartOutput();
    EXPECT_TRUE(cli.WaitFor("\r\033[KStopped at once by a second Ctrl-C.\r\n"
                            "Repaired 1 of 2 files, into " +
                            recordings.dir.Path().string() +
                            ".\r\nNot reached after the cancellation: 1 file.\r\n"))
        << cli.shown;
    std::string log;
    EXPECT_EQ(cli.Finish(log), 130);
    EXPECT_FALSE(std::filesystem::exists(recordings.dir / "b_fixed.avi.part"));
    EXPECT_EQ(ReadFileBytes(recordings.dir / "b_fixed.avi"), (Bytes{'o', 'l', 'd'}));
}
