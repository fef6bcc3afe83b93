// Recordings damaged inside, not only cut off: what the repair gets back past the damage,
// byte for byte, and whether the indexes it writes agree with the chunks.

#include "tests/engine/damaged_recordings.h"
#include "tests/support/avi_reader.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using namespace test_support;
using namespace test_support::damaged_recordings;

class DamagedRecordingTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecordingTest, RepairedByteForByte) {
    const DamageCase& c = GetParam();
    const Bytes input = DamagedInput(c);
    const ExpectedMovie movie = ExpectedMovieOf(c);

    DamagedRepair run;
    WriteFileBytes(run.input, input);
    run.Run();
    ASSERT_EQ(run.result, RepairResult::Repaired);
    EXPECT_EQ(run.systemError, 0u);
    EXPECT_EQ(ReadFileBytes(run.input), input) << "the input is never written";
    EXPECT_EQ(run.report.pastDamage, c.pastDamage);
    EXPECT_EQ(run.report.framesRecovered, c.recovered);
    EXPECT_EQ(run.report.framesLost, c.lost);
    EXPECT_EQ(run.report.stretchesPassed, c.stretches);
    EXPECT_EQ(run.report.recoverableDataDropped, c.dataDropped);

    const Bytes output = ReadFileBytes(run.output);
    const Bytes expected = ExpectedRepairedFile(DamagedSource(), input, movie);
    EXPECT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected) << "first difference at " << FirstDifference(output, expected);

    const AviFile file = ReadAviFile(run.output);
    EXPECT_EQ(IndexFaults(run.output, file), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedRecordingTest, testing::ValuesIn(DamageCases()),
                         [](const testing::TestParamInfo<DamageCase>& row) {
                             return row.param.name;
                         });

// The last index chunk lost to zeros: the frames it listed join the tail, which is longer
// than one index chunk lists and than the slot inside the zeros adds; it takes a further
// index chunk behind the data, and every frame is kept where the indexes say.
TEST(DamagedRecording, LostLastIndexChunkGivesTheTailTheIndexChunksItNeeds) {
    Bytes input;
    RecordingWithoutItsLastIndexChunk(input);
    DamagedRepair run;
    WriteFileBytes(run.input, input);
    run.Run();
    ASSERT_EQ(run.result, RepairResult::Repaired);
    EXPECT_EQ(run.report.framesKept, 90u);
    EXPECT_EQ(run.report.framesLost, 0u);
    EXPECT_FALSE(run.report.recoverableDataDropped);
    const AviFile file = ReadAviFile(run.output);
    EXPECT_EQ(IndexFaults(run.output, file), std::vector<std::string>{});
}

// Damage over two frames of 1.5 GiB in a recording of 5 GiB: the span is more than one
// JUNK chunk may hold, so two chained ones cover it, and the repaired file takes the
// extended layout, where the span lies in a later RIFF list and its headers move with it.
TEST(DamagedRecording, SpanLongerThanOneJunkChunkHoldsIsChainedInTheExtendedLayout) {
    DamagedRepair run;
    const WrittenRecording written = WriteDamageOverTwoLargeFrames(run.input);
    ASSERT_EQ(written.frames.size(), 9u);
    run.Run();
    ASSERT_EQ(run.result, RepairResult::Repaired);
    EXPECT_TRUE(run.report.pastDamage);
    EXPECT_EQ(run.report.framesRecovered, 3u);
    EXPECT_EQ(run.report.framesLost, 0u);
    EXPECT_EQ(run.report.stretchesPassed, 1u);

    const AviFile file = ReadAviFile(run.output);
    EXPECT_EQ(IndexFaults(run.output, file), std::vector<std::string>{});
    ASSERT_GT(file.riffs.size(), 1u);
    std::vector<ChunkAt> junk;
    std::copy_if(file.movieChunks.begin(), file.movieChunks.end(), std::back_inserter(junk),
                 [](const ChunkAt& chunk) { return chunk.id == "JUNK"; });
    ASSERT_EQ(junk.size(), 2u);
    EXPECT_GT(junk[0].position, file.riffs[1].position) << "in a later RIFF list";
    EXPECT_EQ(junk[0].size, 0x7FFFFFE0u);
    EXPECT_EQ(junk[1].position, junk[0].position + 8 + junk[0].size);
    EXPECT_EQ(8 + junk[0].size + 8 + std::uint64_t{junk[1].size},
              written.frames[6].position - written.frames[4].position);
    const std::vector<ChunkAt> frames = Frames(file);
    ASSERT_EQ(frames.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(frames[i].size, written.frames[i < 4 ? i : i + 2].size) << "frame " << i;
}

} // namespace
