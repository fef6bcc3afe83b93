/*
 * Runs the sample recording tool as a separate process and checks its exit status, its two output
 * streams and the files it leaves. Each test works in its own temporary folder.
 */
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

const std::string tool = CM_SAMPLE_RECORDING_EXECUTABLE;

} // namespace

TEST(SampleRecording, HelpAndUsageErrorsWriteNoFile) {
    TempDir dir;
    const ProcessResult help = RunProcess({tool, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("usage: make-sample-recording OUTPUT.avi [SECONDS]"), std::string::npos);
    EXPECT_NE(help.out.find("SECONDS seconds"), std::string::npos);
    // Covers a missing output, a length that is no number, lengths on both sides of the accepted
    // range, and an unknown option. Three of them name a valid output path, so the empty folder at
    // the end shows that arguments are checked before the file is created.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {(dir / "a.avi").string(), "ten"},
        {(dir / "a.avi").string(), "0"},
        {(dir / "a.avi").string(), "7201"},
        {"--bogus"},
    };
    for (const auto& arguments : wrong) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        std::vector<std::string> argv{tool};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find("usage:"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Without a session's runtime folder Qt would warn on standard error.
TEST(SampleRecording, WritesARecordingWithoutAWordOnStandardError) {
    TempDir dir;
    // One second gives 10 whole frames, and the recording breaks off in the one after them.
    const ProcessResult result = RunProcess(
        {"/usr/bin/env", "-u", "XDG_RUNTIME_DIR", tool, (dir / "sample.avi").string(), "1"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, (dir / "sample.avi").string() + ": 10 frames, cut off in frame 11\n");
}
