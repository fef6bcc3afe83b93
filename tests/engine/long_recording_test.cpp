// Recordings past 4 GiB, built sparse: the repaired file takes OpenDML's extended layout,
// which our own reader must find consistent (ffprobe reads the same recordings in
// long_recording_ffprobe_test.cpp).

#include "engine/clip_mender.h"
#include "platform/file_io.h"
#include "platform/running_process.h"
#include "tests/engine/long_recordings.h"
#include "tests/faults/fault_walk.h"
#include "tests/support/avi_reader.h"
#include "tests/support/engine_harness.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace test_support;
using namespace test_support::long_recordings;

namespace {

// The structure every repaired long recording must have: lists and indexes that agree
// with the chunks, every kept frame in order with its size, the frames of the first list
// at their input positions, and no list larger than the 1 GiB players accept, unless a
// single frame is larger than that.
void ExpectConsistent(const Repaired& run, std::uint64_t largestList = GiB + 64 * MiB) {
    ASSERT_EQ(run.result, RepairResult::Repaired);
    const AviFile file = ReadAviFile(run.output);
    EXPECT_EQ(IndexFaults(run.output, file), std::vector<std::string>{});
    const std::vector<ChunkAt> frames = Frames(file);
    ASSERT_EQ(frames.size(), run.written.frames.size());
    const std::uint64_t firstListEnd = file.riffs.at(0).position + 8 + file.riffs[0].size;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].size, run.written.frames[i].size) << "frame " << i;
        if (frames[i].position < firstListEnd)
            EXPECT_EQ(frames[i].position, run.written.frames[i].position) << "frame " << i;
        else
            EXPECT_GT(frames[i].position, run.written.frames[i].position) << "frame " << i;
    }
    for (const ListAt& riff : file.riffs)
        EXPECT_LE(riff.size, largestList) << "RIFF at " << riff.position;
}

} // namespace

// Spread over more than five RIFF lists, the lists, the indexes and the frames agree.
TEST(LongRecording, ExtendedLayoutOfFiveAndAHalfGibibytes) {
    Repaired run;
    Repair(run, FiveAndAHalfGibibytes());
    ASSERT_GT(run.written.size, 5 * GiB);
    ExpectConsistent(run);
    EXPECT_GT(ReadAviFile(run.output).riffs.size(), 5u);
}

// The largest recording whose repaired file one RIFF list still describes keeps that
// layout; one frame more, and the file takes the extended one.
TEST(LongRecording, OneListWhileItFitsTheExtendedLayoutFromOneFrameMore) {
    SparseRecording spec = Long(0, 2, 0x7FFFFFF0, 0);
    // Without index chunks the file ends with the tail's frames and 16 bytes of legacy
    // index a frame: the RIFF list's size is the end of the movie data plus 16 a frame.
    const RecordingBuilder header(spec.layout);
    const std::uint64_t rest = 0xFFFFFFFEu - header.MovieStart() - 2 * (8 + 16) - 0x7FFFFFF0u;
    spec.frameSizes[1] = static_cast<std::uint32_t>(rest);
    {
        Repaired run;
        Repair(run, spec);
        ExpectConsistent(run, 0xFFFFFFFE);
        const AviFile file = ReadAviFile(run.output);
        ASSERT_EQ(file.riffs.size(), 1u);
        EXPECT_EQ(file.riffs[0].size, 0xFFFFFFFEu);
        EXPECT_EQ(std::filesystem::file_size(run.output), std::uint64_t{0xFFFFFFFE} + 8);
    }
    spec.frameSizes.push_back(2);
    {
        Repaired run;
        Repair(run, spec);
        // Each frame of 2 GiB takes a list of its own.
        ExpectConsistent(run, 0x80000000u + 4096);
        EXPECT_EQ(ReadAviFile(run.output).riffs.size(), 3u);
    }
}

TEST(LongRecording, CutsInsideExtensionListsAndATailPastFourGibibytes) {
    const struct {
        const char* name;
        SparseRecording spec;
    } cases[] = {
        // Cut in frame 185 of 200, in the seventh list.
        {"cut inside an extension list", Long(10, 200, 32 * MiB, 15 * (32 * MiB + 8) + 1024 + 9)},
        {"a tail of 4.7 GiB", Long(0, 150, 32 * MiB, 100)},
        {"odd frame sizes", Long(7, 150, 32 * MiB + 1, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Repaired run;
        Repair(run, c.spec);
        ExpectConsistent(run);
    }
}

namespace {

// Whether two files hold the same bytes, stepping over where both have holes.
bool SameContent(const std::filesystem::path& a, const std::filesystem::path& b) {
    const platform::File fa = platform::File::OpenForReading(a);
    const platform::File fb = platform::File::OpenForReading(b);
    const auto size = static_cast<off_t>(std::filesystem::file_size(a));
    if (!fa.IsOpen() || !fb.IsOpen() || std::filesystem::file_size(b) != std::filesystem::file_size(a))
        return false;
    const auto nextData = [size](int fd, off_t at) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        return data < 0 ? size : data;
    };
    std::vector<char> blockA(MiB), blockB(MiB);
    for (off_t at = 0; at < size;) {
        const off_t data = std::min(nextData(fa.Handle(), at), nextData(fb.Handle(), at));
        if (data > at) {
            at = data;
            continue;
        }
        const auto count = static_cast<std::size_t>(std::min<off_t>(MiB, size - at));
        if (::pread(fa.Handle(), blockA.data(), count, at) != static_cast<ssize_t>(count) ||
            ::pread(fb.Handle(), blockB.data(), count, at) != static_cast<ssize_t>(count) ||
            std::memcmp(blockA.data(), blockB.data(), count) != 0)
            return false;
        at += static_cast<off_t>(count);
    }
    return true;
}

} // namespace

// Only the first list keeps the input's positions: the copy beside the scan ends where
// it ends, and the writer copies the rest as it would without it.
TEST(LongRecording, CopyingDuringTheScanGivesTheSameExtendedFile) {
    const SparseRecording spec = Long(10, 200, 32 * MiB, 15 * (32 * MiB + 8) + 1024 + 9);
    Repaired run;
    run.written = WriteSparseRecording(run.input, spec);
    RepairReport report;
    ASSERT_EQ(RepairFile(run.input, run.output, run.systemError, nullptr, &report),
              RepairResult::Repaired);
    if (platform::ProcessorsAvailable() > 1) {
        EXPECT_GT(report.copiedDuringScan, 0u);
    }
    // The first list's bytes and the index chunks that move inside it.
    EXPECT_LE(report.copiedDuringScan, GiB + MiB);
    const std::filesystem::path afterScan = run.dir / "after_scan.avi";
    std::uint32_t error = 0xFFFFFFFF;
    ASSERT_EQ(RepairFile(run.input, afterScan, error, nullptr, nullptr, CopyTiming::AfterScanning),
              RepairResult::Repaired);
    EXPECT_TRUE(SameContent(run.output, afterScan));
}

// A cancellation or a full disk inside an extension list leaves what it leaves for one
// list: the lists already ended keep their sizes, the ones still open their size 0, and
// nothing is written behind the point where the write stopped.
TEST(LongRecording, CancelledOrOutOfSpaceInsideAnExtensionList) {
    const SparseRecording spec = FiveAndAHalfGibibytes();
    {
        SCOPED_TRACE("cancelled");
        RecordingClient all;
        Repaired complete;
        Repair(complete, spec, &all);
        ASSERT_EQ(complete.result, RepairResult::Repaired);
        // Three quarters through the writer's polls, one per segment of the recorder's:
        // in the fifth of six lists.
        const int scanPolls = ScanPolls(all);
        RecordingClient cancelling(scanPolls + (all.polls - scanPolls) * 3 / 4);
        Repaired run;
        Repair(run, spec, &cancelling);
        ASSERT_EQ(run.result, RepairResult::Cancelled);
        // Cancelled in the fifth of six lists: nothing unfinished is left, under any name.
        EXPECT_FALSE(std::filesystem::exists(run.output));
        EXPECT_FALSE(std::filesystem::exists(run.output.string() + ".part"));
    }
    {
        SCOPED_TRACE("out of space");
        Repaired run;
        run.written = WriteSparseRecording(run.input, spec);
        run.result = RepairWithFileSizeLimit(run.input, run.output, 3 * GiB, run.systemError);
        EXPECT_EQ(run.result, RepairResult::ErrorSave);
        EXPECT_EQ(run.systemError, platform::error_code::FileTooLarge);
        EXPECT_FALSE(std::filesystem::exists(run.output));
        EXPECT_FALSE(std::filesystem::exists(run.output.string() + ".part"));
    }
}

// Damage inside an extension list: a frame header past the end of the file in a stretch
// that an index chunk lists. The frame's payload is a hole, nothing but zeros, so the
// frame is lost: JUNK takes its place, and the recorder's index chunk, moved into a later
// list with a new base offset, is rewritten without it.
TEST(LongRecording, IndexChunkRewrittenWithoutALostFrameInAnExtensionList) {
    Repaired run;
    const FrameRecord lost = WriteWithALostFrameInAnExtensionList(run);
    RepairReport report;
    run.result = RepairFile(run.input, run.output, run.systemError, nullptr, &report);
    EXPECT_TRUE(report.pastDamage);
    EXPECT_EQ(report.framesLost, 1u);
    run.written.frames.erase(run.written.frames.begin() + 150);
    EXPECT_EQ(report.framesRecovered, run.written.frames.size() - 150);
    ExpectConsistent(run);

    const AviFile file = ReadAviFile(run.output);
    ASSERT_GE(file.superIndex.size(), 2u);
    EXPECT_EQ(file.superIndex[1].duration, 99u);
    const auto junk = std::find_if(file.movieChunks.begin(), file.movieChunks.end(),
                                   [](const ChunkAt& chunk) { return chunk.id == "JUNK"; });
    ASSERT_NE(junk, file.movieChunks.end());
    EXPECT_GT(junk->position, file.riffs.at(1).position) << "in an extension list";
    EXPECT_EQ(junk->size, lost.size);
}
