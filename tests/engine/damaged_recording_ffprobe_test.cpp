// ffprobe reads recordings repaired past damage inside them as their indexes say: the
// byte for byte checks are in damaged_recording_test.cpp, over the same cases.

#include "tests/engine/damaged_recordings.h"
#include "tests/support/avi_reader.h"
#include "tests/support/ffprobe_client.h"

#include <gtest/gtest.h>

namespace {

using namespace test_support;
using namespace test_support::damaged_recordings;
using namespace test_support::ffprobe_client;

// ffprobe meets exactly the `kept` frames, with their sizes and key flags, chunk by chunk
// and through both indexes.
void ExpectReadByFfprobe(const std::filesystem::path& path, const std::vector<FrameRecord>& kept) {
    for (ReadMode mode : {ReadMode::Chunks, ReadMode::OpenDmlIndex, ReadMode::LegacyIndex}) {
        SCOPED_TRACE(ModeName(mode));
        const std::vector<Packet> packets = ProbeVideoPackets(mode, path);
        ASSERT_EQ(packets.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(packets[i].pos, kept[i].position + 8) << "frame " << i;
            EXPECT_EQ(packets[i].size, kept[i].size + (kept[i].size & 1)) << "frame " << i;
            EXPECT_EQ(packets[i].key, kept[i].key) << "frame " << i;
        }
    }
}

class DamageCaseProbe : public testing::TestWithParam<DamageCase> {};

TEST_P(DamageCaseProbe, FfprobeReadsEveryKeptFrame) {
    DamagedRepair run;
    WriteFileBytes(run.input, DamagedInput(GetParam()));
    run.Run();
    ASSERT_EQ(run.result, RepairResult::Repaired);
    ExpectReadByFfprobe(run.output, KeptFrames(ExpectedMovieOf(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamageCaseProbe, testing::ValuesIn(DamageCases()),
                         [](const testing::TestParamInfo<DamageCase>& row) {
                             return row.param.name;
                         });

TEST(DamagedRecordingProbe, LostLastIndexChunk) {
    Bytes input;
    const RecordingBuilder builder = RecordingWithoutItsLastIndexChunk(input);
    DamagedRepair run;
    WriteFileBytes(run.input, input);
    run.Run();
    ASSERT_EQ(run.result, RepairResult::Repaired);
    ExpectReadByFfprobe(run.output, builder.Frames());
}

TEST(DamagedRecordingProbe, SpanLongerThanOneJunkChunkHolds) {
    DamagedRepair run;
    WriteDamageOverTwoLargeFrames(run.input);
    run.Run();
    ASSERT_EQ(run.result, RepairResult::Repaired);
    const std::vector<ChunkAt> frames = Frames(ReadAviFile(run.output));
    ASSERT_EQ(frames.size(), 7u);
    const std::vector<Packet> packets = ProbeVideoPackets(ReadMode::Chunks, run.output);
    ASSERT_EQ(packets.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(packets[i].pos, frames[i].position + 8) << "frame " << i;
}

} // namespace
