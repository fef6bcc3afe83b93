// The repair copies the movie data with the kernel's file copy and keeps every byte of it
// at its position, so on a file system that shares blocks between files the repaired file
// takes the source's blocks instead of new ones, and a repair costs about the disk space
// of its headers and indexes. Each test makes its file system in an image of its own.

#include "engine/clip_mender.h"
#include "platform/running_process.h"
#include "tests/support/expected_repair.h"
#include "tests/support/loop_mount.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace test_support;

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Small images: 300 MiB is the least mkfs.xfs accepts, and the recording and its repair
// take about 70 MiB.
const FileSystemKind Xfs{"xfs", "mkfs.xfs", "xfsprogs", {"-q", "-m", "reflink=1"}, 300 * MiB};
const FileSystemKind Btrfs{"btrfs", "mkfs.btrfs", "btrfs-progs", {"-q"}, 256 * MiB};

using Case = std::tuple<FileSystemKind, CopyTiming>;

const char* TimingName(CopyTiming timing) {
    return timing == CopyTiming::WhileScanning ? "CopyWhileScanning" : "CopyAfterScanning";
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    const auto& [kind, timing] = info.param;
    return kind.type + "_" + TimingName(timing);
}

class SharedExtents : public testing::TestWithParam<Case> {};

} // namespace

// What a failure shows of the parameters.
namespace test_support {
void PrintTo(const FileSystemKind& kind, std::ostream* out) {
    *out << kind.type;
}
} // namespace test_support

void PrintTo(CopyTiming timing, std::ostream* out) {
    *out << TimingName(timing);
}

TEST_P(SharedExtents, RepairedMovieDataKeepsTheSourcesBlocks) {
    const auto& [kind, timing] = GetParam();
    const LoopMount fs(kind);
    if (fs.Root().empty())
        GTEST_SKIP() << fs.Unavailable();

    // About 33 MiB of 30 KB frames, as a screen recording has them, with an index chunk
    // behind every hundredth frame, cut in the middle of the last frame.
    const RecordingBuilder builder = LongRecording(1150, 30000);
    const std::uint64_t cut = builder.Data().size() - 15000;
    const Bytes input = builder.CutAt(cut);
    const std::filesystem::path source = fs.Root() / "recording.avi";
    const std::filesystem::path repaired = fs.Root() / "recording_fixed.avi";
    WriteFileBytes(source, input);

    std::uint32_t error = 0xFFFFFFFF;
    RepairReport report;
    ASSERT_EQ(RepairFile(source, repaired, error, nullptr, &report, timing),
              RepairResult::Repaired);

    const ExpectedMovie movie = MovieOfCut(builder, cut);
    const Bytes expected = ExpectedRepairedFile(builder, input, movie);
    const Bytes output = ReadFileBytes(repaired);
    ASSERT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected) << "first difference at " << FirstDifference(output, expected);
    // Whatever the repair wrote over a shared block went to a block of the output's own.
    EXPECT_TRUE(ReadFileBytes(source) == input) << "the source is never written";

    // A block is shared only where a copy covers all of it from a block boundary on.
    // Copies start and end where chunks do, and the index chunks move into the place in
    // front of their frames: the blocks around those places are the output's own, about
    // one in a hundred here. Copied by the process itself, none would be the source's.
    const std::uint64_t from = builder.MovieStart();
    const std::uint64_t to = movie.dataEnd;
    const std::uint64_t shared =
        BytesSharedInPlace(FileExtents(repaired), FileExtents(source), from, to);
    EXPECT_GE(shared, (to - from) / 20 * 19)
        << shared << " of the movie data's " << to - from << " bytes are the source's blocks";

    if (timing == CopyTiming::AfterScanning) {
        EXPECT_EQ(report.copiedDuringScan, 0u);
    } else if (platform::ProcessorsAvailable() > 1) {
        // The copy beside the scan goes on past pieces the file system shares only up to
        // their last whole block: it copies all of the movie data.
        EXPECT_GE(report.copiedDuringScan, to - from) << "the copy ran beside the scan";
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystemsThatShareBlocks, SharedExtents,
    testing::Combine(testing::Values(Xfs, Btrfs),
                     testing::Values(CopyTiming::WhileScanning, CopyTiming::AfterScanning)),
    CaseName);
