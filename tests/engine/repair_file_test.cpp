#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

const Bytes previousOutput{'o', 'l', 'd'};

struct Files {
    TempDir dir;
    std::filesystem::path input = dir / "in.avi";
    std::filesystem::path output = dir / "in_fixed.avi";
};

} // namespace

TEST(RepairFile, InputsThatGiveNoOutputLeaveAnExistingOneAlone) {
    RecordingLayout intact;
    intact.placeholderId = "indx";
    RecordingBuilder intactBuilder(intact);
    intactBuilder.AddFrames(3, 10);
    RecordingBuilder headerCut;
    headerCut.AddFrames(3, 10);

    const struct {
        const char* name;
        Bytes content;
        RepairResult result;
        std::uint32_t systemError;
    } cases[] = {
        {"intact", intactBuilder.Data(), RepairResult::InputSeemsIntact, 13},
        {"not a recording", Bytes(300, 'q'), RepairResult::InvalidFormat, 13},
        {"cut inside the stream header", headerCut.CutAt(130), RepairResult::ErrorRead, 38},
    };
    for (const auto& c : cases) {
        Files files;
        WriteFileBytes(files.input, c.content);
        WriteFileBytes(files.output, previousOutput);
        std::uint32_t error = 0xFFFFFFFF;
        EXPECT_EQ(RepairFile(files.input, files.output, error, nullptr), c.result) << c.name;
        EXPECT_EQ(error, c.systemError) << c.name;
        EXPECT_EQ(ReadFileBytes(files.output), previousOutput) << c.name;
    }
}

TEST(RepairFile, InputThatCannotBeOpened) {
    Files files;
    std::uint32_t error = 0;
    EXPECT_EQ(RepairFile(files.input, files.output, error, nullptr), RepairResult::ErrorRead);
    EXPECT_EQ(error, platform::error_code::FileNotFound);
    EXPECT_FALSE(std::filesystem::exists(files.output));

    // Another holder is writing the input.
    WriteFileBytes(files.input, SmallCutOffRecording(13));
    platform::File writer = platform::File::CreateForWriting(files.input);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_EQ(RepairFile(files.input, files.output, error, nullptr), RepairResult::ErrorRead);
    EXPECT_EQ(error, platform::error_code::SharingViolation);
    EXPECT_FALSE(std::filesystem::exists(files.output));
}

TEST(RepairFile, OutputThatCannotBeCreated) {
    Files files;
    WriteFileBytes(files.input, SmallCutOffRecording(13));
    std::uint32_t error = 0;
    EXPECT_EQ(RepairFile(files.input, files.dir / "missing" / "out.avi", error, nullptr),
              RepairResult::ErrorSave);
    EXPECT_EQ(error, platform::error_code::FileNotFound);
}

TEST(RepairFile, OutputNamingTheInputItselfNeverTruncatesIt) {
    Files files;
    const Bytes original = SmallCutOffRecording(13);
    WriteFileBytes(files.input, original);
    std::filesystem::create_symlink(files.input, files.dir / "link.avi");
    std::filesystem::create_hard_link(files.input, files.dir / "hard.avi");
    for (const char* alias : {"link.avi", "hard.avi", "in.avi"}) {
        std::uint32_t error = 0;
        EXPECT_EQ(RepairFile(files.input, files.dir / alias, error, nullptr),
                  RepairResult::ErrorSave)
            << alias;
        EXPECT_EQ(error, platform::error_code::SharingViolation) << alias;
        EXPECT_EQ(ReadFileBytes(files.input), original) << alias;
    }
}

TEST(RepairFile, CancellationDuringScanAndDuringWriting) {
    Files files;
    WriteFileBytes(files.input, SmallCutOffRecording(13));
    std::uint32_t error = 0xFFFFFFFF;
    RecordingClient duringScan(3);
    EXPECT_EQ(RepairFile(files.input, files.output, error, &duringScan), RepairResult::Cancelled);
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(std::filesystem::exists(files.output));

    RecordingClient all;
    ASSERT_EQ(RepairFile(files.input, files.output, error, &all), RepairResult::Repaired);
    std::filesystem::remove(files.output);
    RecordingClient duringWrite(all.polls); // the last poll is the writer's last segment
    EXPECT_EQ(RepairFile(files.input, files.output, error, &duringWrite), RepairResult::Cancelled);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(std::filesystem::exists(files.output)) << "a partial output stays on disk";
}

TEST(RepairFile, ProgressRunsFromZeroToHundredWithPollsBetween) {
    Files files;
    WriteFileBytes(files.input, SmallCutOffRecording(13));
    RecordingClient client;
    std::uint32_t error = 0xFFFFFFFF;
    ASSERT_EQ(RepairFile(files.input, files.output, error, &client), RepairResult::Repaired);
    EXPECT_EQ(error, 0u);
    ASSERT_GE(client.reports.size(), 3u);
    EXPECT_EQ(client.reports.front(), 0.0);
    EXPECT_EQ(client.reports.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(client.reports.begin(), client.reports.end()));
    // Every report but the first and the last is followed by exactly one poll.
    std::string expected = "r";
    for (std::size_t i = 1; i + 1 < client.reports.size(); ++i)
        expected += "rp";
    expected += "r";
    EXPECT_EQ(client.events, expected);
}
