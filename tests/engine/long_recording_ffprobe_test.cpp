// ffprobe reads recordings past 4 GiB repaired into OpenDML's extended layout; our own
// reader's checks of the same recordings are in long_recording_test.cpp.

#include "tests/engine/long_recordings.h"
#include "tests/support/avi_reader.h"
#include "tests/support/ffprobe_client.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace test_support::ffprobe_client;
using namespace test_support::long_recordings;

TEST(LongRecordingProbe, FfprobeReadsEveryFrameOfTheExtendedLayout) {
    Repaired run;
    Repair(run, FiveAndAHalfGibibytes());
    ASSERT_EQ(run.result, RepairResult::Repaired);
    const AviFile file = ReadAviFile(run.output);
    const std::vector<ChunkAt> frames = Frames(file);
    ASSERT_EQ(frames.size(), run.written.frames.size());

    for (const ReadMode mode : {ReadMode::Chunks, ReadMode::OpenDmlIndex, ReadMode::LegacyIndex}) {
        SCOPED_TRACE(ModeName(mode));
        const std::vector<Packet> packets = ProbeVideoPackets(mode, run.output);
        // A reader of plain AVI sees the first list alone.
        const std::size_t expected =
            mode == ReadMode::LegacyIndex ? file.legacyIndex.size() : frames.size();
        ASSERT_EQ(packets.size(), expected);
        for (std::size_t i = 0; i < expected; ++i) {
            EXPECT_EQ(packets[i].size, frames[i].size) << "frame " << i;
            EXPECT_EQ(packets[i].pos, frames[i].position + 8) << "frame " << i;
        }
    }
}

// The recorder's index chunk, rewritten without the lost frame in a later list, is what
// ffprobe goes by.
TEST(LongRecordingProbe, IndexChunkRewrittenWithoutALostFrameInAnExtensionList) {
    Repaired run;
    WriteWithALostFrameInAnExtensionList(run);
    run.result = RepairFile(run.input, run.output, run.systemError, nullptr);
    ASSERT_EQ(run.result, RepairResult::Repaired);
    const std::vector<Packet> packets = ProbeVideoPackets(ReadMode::OpenDmlIndex, run.output);
    EXPECT_EQ(packets.size(), run.written.frames.size() - 1);
}
