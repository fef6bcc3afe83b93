#include "tests/faults/fault_walk.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"
#include "engine/avi_format/chunk_writer.h"
#include "platform/file_system.h"
#include "platform/last_error.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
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
    const Bytes intact = IntactRecording(3, 10);
    RecordingBuilder headerCut;
    headerCut.AddFrames(3, 10);

    const struct {
        const char* name;
        Bytes content;
        RepairResult result;
        std::uint32_t systemError;
    } cases[] = {
        {"intact", intact, RepairResult::InputSeemsIntact, 13},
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
    EXPECT_FALSE(std::filesystem::exists(files.output)) << "a partial output is removed";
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

// A repair is written under "<output>.part" and renamed into place. A finished repair
// replaces an existing output; one that ends otherwise is removed, and leaves whatever
// had the name as it was: an unfinished file plays nowhere and would only mislead.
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
        const bool named = c.ending == Ending::Finished || c.oldCopy;
        const std::vector<std::string> names =
            named ? std::vector<std::string>{"in.avi", "in_fixed.avi"}
                  : std::vector<std::string>{"in.avi"};
        EXPECT_EQ(FolderNames(files.dir.Path()), names);
        if (c.ending == Ending::Finished) {
            EXPECT_EQ(ReadFileBytes(files.output), reference.output);
        } else if (c.oldCopy) {
            EXPECT_EQ(ReadFileBytes(files.output), previousOutput);
        }
    }
}

// The name is decided when the repair is put in place: a file that appeared there during
// the repair (another run's repair of a recording of the same name) is replaced only where
// the user chose to overwrite, or agreed to replace that very file; otherwise both stay,
// the new repair under a numbered name beside it.
TEST(RepairFile, NameTakenDuringTheRepair) {
    using Choice = OutputPlacement::Choice;
    const Bytes input = SmallCutOffRecording(13);
    const RepairOutcome reference = RepairBytes(input);
    enum class Agreed { Nothing, ThatFile, AnotherFile };
    const struct {
        const char* name;
        bool replaceAnything;
        Agreed agreed;
        std::optional<Choice> answer; // nothing: no question
        bool replaced;
    } cases[] = {
        {"overwrite chosen", true, Agreed::Nothing, std::nullopt, true},
        {"agreed to replace that file", false, Agreed::ThatFile, std::nullopt, true},
        {"agreed to replace another file, asked, yes", false, Agreed::AnotherFile, Choice::Replace, true},
        {"asked, no", false, Agreed::Nothing, Choice::KeepBoth, false},
        {"nobody to ask", false, Agreed::Nothing, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        WriteFileBytes(files.input, input);
        const std::filesystem::path other = files.dir / "other.avi";
        WriteFileBytes(other, previousOutput);
        OutputPlacement placement;
        placement.replaceAnything = c.replaceAnything;
        if (c.agreed != Agreed::Nothing)
            placement.agreedToReplace = *platform::SnapshotOf(other);
        int asked = 0;
        if (c.answer)
            placement.askWhenTaken = [&](const std::filesystem::path& occupied) {
                EXPECT_EQ(occupied, files.output);
                ++asked;
                return *c.answer;
            };
        // The other file takes the name once the scan is under way.
        struct Taker : RecordingClient {
            std::function<void()> take;
            bool IsCancelRequested() override {
                if (take) {
                    take();
                    take = nullptr;
                }
                return RecordingClient::IsCancelRequested();
            }
        } client;
        client.take = [&] {
            if (c.agreed == Agreed::AnotherFile)
                WriteFileBytes(files.output, previousOutput);
            else
                std::filesystem::rename(other, files.output);
        };
        std::uint32_t error = 0;
        RepairReport report;
        ASSERT_EQ(RepairFile(files.input, files.output, error, &client, &report,
                             CopyTiming::WhileScanning, placement),
                  RepairResult::Repaired);
        EXPECT_EQ(asked, c.answer ? 1 : 0);
        const std::filesystem::path beside = files.dir / "in_fixed (2).avi";
        ASSERT_TRUE(report.placedAt);
        EXPECT_EQ(*report.placedAt, c.replaced ? files.output : beside);
        EXPECT_EQ(ReadFileBytes(files.output), c.replaced ? reference.output : previousOutput);
        if (!c.replaced) {
            EXPECT_EQ(ReadFileBytes(beside), reference.output);
        }
        ASSERT_TRUE(report.output);
        EXPECT_TRUE(platform::SnapshotOf(*report.placedAt)->SameFileAs(*report.output));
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

// The unfinished file of a run that was killed carries the program's mark and no process
// holds it: the next repair of that output removes it and says so. A file of that name
// that another program made, or that a run still writes, stays.
TEST(RepairFile, UnfinishedFilesOfStoppedRunsAreRemoved) {
    enum class Stale { Marked, Unmarked, MarkedAndHeld };
    const struct {
        const char* name;
        Stale stale;
        bool removed;
    } cases[] = {
        {"left by a killed run", Stale::Marked, true},
        {"another program's", Stale::Unmarked, false},
        {"a run still writes it", Stale::MarkedAndHeld, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        WriteFileBytes(files.input, SmallCutOffRecording(13));
        const std::filesystem::path stale = files.dir / "in_fixed.avi.part";
        platform::File held = platform::File::CreateNew(stale);
        ASSERT_TRUE(held.IsOpen());
        if (c.stale != Stale::Unmarked) {
            ASSERT_TRUE(platform::MarkAsUnfinished(held.Handle()));
        }
        if (c.stale != Stale::MarkedAndHeld)
            held.Close();
        const mode_t mask = ::umask(027);
        std::uint32_t error = 0;
        RepairReport report;
        const RepairResult result = RepairFile(files.input, files.output, error, nullptr, &report);
        ::umask(mask);
        ASSERT_EQ(result, RepairResult::Repaired);
        const std::vector<std::string> left =
            c.removed ? std::vector<std::string>{"in.avi", "in_fixed.avi"}
                      : std::vector<std::string>{"in.avi", "in_fixed.avi", "in_fixed.avi.part"};
        EXPECT_EQ(FolderNames(files.dir.Path()), left);
        EXPECT_EQ(report.leftoversRemoved,
                  c.removed ? std::vector<std::filesystem::path>{stale}
                            : std::vector<std::filesystem::path>{});
        // Never more open than the source, nor than a new file of the user's.
        EXPECT_EQ(std::filesystem::status(files.output).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read);
    }
}

// A recording that only its owner may read keeps that in its copy.
TEST(RepairFile, CopyKeepsThePermissionsOfItsSource) {
    Files files;
    WriteFileBytes(files.input, SmallCutOffRecording(13));
    std::filesystem::permissions(files.input, std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_write);
    std::uint32_t error = 0;
    ASSERT_EQ(RepairFile(files.input, files.output, error, nullptr), RepairResult::Repaired);
    EXPECT_EQ(std::filesystem::status(files.output).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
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

// A stray exception inside the repair (here one its client throws) ends it as a result
// like any other failure, and the unfinished file goes with it.
TEST(RepairFile, StrayExceptionIsAResultAndLeavesNoUnfinishedFile) {
    struct ThrowingClient : RecordingClient {
        ThrowingClient(std::size_t report, std::function<void()> raise)
            : throwAt(report), raiseIt(std::move(raise)) {}
        void ReportProgress(double percent) override {
            RecordingClient::ReportProgress(percent);
            if (reports.size() == throwAt)
                raiseIt();
        }
        std::size_t throwAt;
        std::function<void()> raiseIt;
    };
    RecordingClient all;
    {
        Files files;
        WriteFileBytes(files.input, SmallCutOffRecording(13));
        std::uint32_t error = 0;
        ASSERT_EQ(RepairFile(files.input, files.output, error, &all), RepairResult::Repaired);
    }
    // The first report is the analysis's, the last the writer's.
    const std::size_t analysing = 1;
    const std::size_t writing = all.reports.size();
    const struct {
        const char* name;
        std::size_t report;
        std::function<void()> raise;
        RepairResult result;
        std::uint32_t systemError;
    } cases[] = {
        {"anything, analysing", analysing, [] { throw std::runtime_error("stray"); },
         RepairResult::ErrorSave, platform::error_code::InternalError},
        {"anything, writing", writing, [] { throw std::runtime_error("stray"); },
         RepairResult::ErrorSave, platform::error_code::InternalError},
        {"a size past its field, writing", writing,
         [] { AVIFormat::Checked32(std::uint64_t{1} << 32); }, RepairResult::InvalidFormat,
         platform::error_code::InvalidData},
    };
    for (const auto& c : cases) {
        for (const CopyTiming timing : {CopyTiming::WhileScanning, CopyTiming::AfterScanning}) {
            Files files;
            WriteFileBytes(files.input, SmallCutOffRecording(13));
            ThrowingClient client(c.report, c.raise);
            std::uint32_t error = 0;
            EXPECT_EQ(RepairFile(files.input, files.output, error, &client, nullptr, timing),
                      c.result)
                << c.name;
            EXPECT_EQ(error, c.systemError) << c.name;
            EXPECT_EQ(client.reports.size(), c.report) << c.name << ": it stopped where it threw";
            EXPECT_EQ(FolderNames(files.dir.Path()), std::vector<std::string>{"in.avi"}) << c.name;
        }
    }
}
