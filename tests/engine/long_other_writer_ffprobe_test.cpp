// ffprobe reads another writer's file of one RIFF list past 4 GiB, repaired into several
// lists; our own reader's checks of the same file are in long_other_writer_test.cpp.

#include "engine/clip_mender.h"
#include "tests/support/ffprobe_client.h"
#include "tests/support/sparse_other_writer_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace test_support::ffprobe_client;

// Each stream's packets, read chunk by chunk and by the OpenDML indexes, are the chunks of
// the cut file with their sizes, in order; those of the first list where they lay.
TEST(LongOtherWriterProbe, FfprobeReadsEveryChunkOfBothStreams) {
    TempDir dir;
    const auto input = dir / "long.avi";
    const auto output = dir / "long_fixed.avi";
    const WrittenOtherWriterFile written = WriteSparseOtherWriterFile(input, PastFourGibibytes());
    std::uint32_t systemError = 0;
    ASSERT_EQ(RepairFile(input, output, systemError, nullptr), RepairResult::Repaired);

    for (const ReadMode mode : {ReadMode::Chunks, ReadMode::OpenDmlIndex}) {
        SCOPED_TRACE(ModeName(mode));
        for (const auto& [selector, prefix] : {std::pair{"v:0", "00"}, std::pair{"a:0", "01"}}) {
            SCOPED_TRACE(selector);
            std::vector<SparseChunk> expected;
            for (const SparseChunk& chunk : written.chunks)
                if (chunk.id.starts_with(prefix))
                    expected.push_back(chunk);
            const std::vector<Packet> packets = ProbePackets(mode, output, selector);
            ASSERT_EQ(packets.size(), expected.size());
            for (std::size_t i = 0; i < packets.size(); ++i) {
                ASSERT_EQ(packets[i].size, expected[i].size) << "packet " << i;
                ASSERT_GE(packets[i].pos, expected[i].position + 8) << "packet " << i;
            }
            EXPECT_EQ(packets.front().pos, expected.front().position + 8);
        }
    }
}
