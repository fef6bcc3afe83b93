#include "tests/faults/fault_walk.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
        SCOPED_TRACE(c.name);
        Files files;
        WriteFileBytes(files.input, c.content);
        WriteFileBytes(files.output, previousOutput);
        std::uint32_t error = 0xFFFFFFFF;
        EXPECT_EQ(RepairFile(files.input, files.output, error, nullptr), c.result);
        EXPECT_EQ(error, c.systemError);
        EXPECT_EQ(ReadFileBytes(files.output), previousOutput);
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

namespace {

// The names in a folder, to show that no unfinished file was left behind.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A repair is written under "<output>.part" and renamed into place. A finished repair
// replaces an existing output; one that ends otherwise takes the name only where nothing
// had it, and otherwise leaves the old file as it was.
TEST(RepairFile, OutputReplacesAnOldCopyOnlyWhenFinished) {
    const Bytes input = SmallCutOffRecording(13);
    RecordingClient all;
    const RepairOutcome reference = RepairBytes(input, &all);
    ASSERT_EQ(reference.result, RepairResult::Repaired);

    enum class Ending { Finished, DiskFull, Cancelled };
    const struct {
        const char* name;
        Ending ending;
        bool oldCopy;
        RepairResult result;
    } cases[] = {
        {"finished over an old copy", Ending::Finished, true, RepairResult::Repaired},
        {"finished, nothing there", Ending::Finished, false, RepairResult::Repaired},
        {"disk full over an old copy", Ending::DiskFull, true, RepairResult::ErrorSave},
        {"disk full, nothing there", Ending::DiskFull, false, RepairResult::ErrorSave},
        {"cancelled over an old copy", Ending::Cancelled, true, RepairResult::Cancelled},
        {"cancelled, nothing there", Ending::Cancelled, false, RepairResult::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        WriteFileBytes(files.input, input);
        if (c.oldCopy)
            WriteFileBytes(files.output, previousOutput);
        std::uint32_t error = 0xFFFFFFFF;
        // The last poll comes after the writer's last segment.
        RecordingClient lastPoll(c.ending == Ending::Cancelled ? all.polls : 0);
        RepairResult result;
        if (c.ending == Ending::DiskFull) {
            ArmedFault full(Operation::Write, 3, ENOSPC);
            result = RepairFile(files.input, files.output, error, nullptr);
        } else {
            result = RepairFile(files.input, files.output, error, &lastPoll);
        }
        ASSERT_EQ(result, c.result);
        EXPECT_EQ(Names(files.dir.Path()), (std::vector<std::string>{"in.avi", "in_fixed.avi"}));
        const Bytes output = ReadFileBytes(files.output);
        if (c.ending == Ending::Finished)
            EXPECT_EQ(output, reference.output);
        else if (c.oldCopy)
            EXPECT_EQ(output, previousOutput);
        else
            EXPECT_EQ(LoadU32(output, 4), 0u) << "an unfinished file keeps RIFF size 0";
    }
}

TEST(RepairFile, LinkAtTheOutputNameIsReplacedNotFollowed) {
    Files files;
    WriteFileBytes(files.input, SmallCutOffRecording(13));
    const std::filesystem::path elsewhere = files.dir / "elsewhere.avi";
    WriteFileBytes(elsewhere, previousOutput);
    std::filesystem::create_symlink(elsewhere, files.output);
    std::uint32_t error = 0;
    ASSERT_EQ(RepairFile(files.input, files.output, error, nullptr), RepairResult::Repaired);
    EXPECT_FALSE(std::filesystem::is_symlink(files.output));
    EXPECT_EQ(ReadFileBytes(elsewhere), previousOutput);
}

TEST(RepairFile, UnfinishedNameLeftByAKilledRunIsSteppedAround) {
    Files files;
    WriteFileBytes(files.input, SmallCutOffRecording(13));
    const std::filesystem::path stale = files.dir / "in_fixed.avi.part";
    WriteFileBytes(stale, previousOutput);
    const mode_t mask = ::umask(027);
    std::uint32_t error = 0;
    const RepairResult result = RepairFile(files.input, files.output, error, nullptr);
    ::umask(mask);
    ASSERT_EQ(result, RepairResult::Repaired);
    EXPECT_EQ(ReadFileBytes(stale), previousOutput);
    EXPECT_EQ(Names(files.dir.Path()),
              (std::vector<std::string>{"in.avi", "in_fixed.avi", "in_fixed.avi.part"}));
    // Created as any new file of the user's is: the default mode less the umask.
    EXPECT_EQ(std::filesystem::status(files.output).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

// Network and FUSE file systems report a failed write only when the file is closed.
TEST(RepairFile, FailedCloseIsASaveError) {
    Files files;
    WriteFileBytes(files.input, SmallCutOffRecording(13));
    WriteFileBytes(files.output, previousOutput);
    std::uint32_t error = 0;
    RepairResult result;
    {
        ArmedFault closing(Operation::Close, 1, EIO);
        result = RepairFile(files.input, files.output, error, nullptr);
    }
    EXPECT_EQ(result, RepairResult::ErrorSave);
    EXPECT_EQ(error, platform::error_code::IoDevice);
    EXPECT_EQ(ReadFileBytes(files.output), previousOutput);
}
