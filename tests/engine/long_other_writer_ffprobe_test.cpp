// ffprobe reads files of one RIFF list past 4 GiB with a sound stream, repaired into
// several lists; our own reader's checks of the same files are in long_other_writer_test.cpp.

#include "engine/clip_mender.h"
#include "tests/support/ffprobe_client.h"
#include "tests/support/sparse_other_writer_file.h"
#include "tests/support/sparse_recording.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace test_support::ffprobe_client;

namespace {

// Each stream's packets, read chunk by chunk and by the OpenDML indexes, are the chunks the
// cut file holds, with their sizes, in order; the first where it lay.
void ExpectEveryChunkRead(const std::filesystem::path& output, const std::vector<SparseChunk>& chunks) {
    for (const ReadMode mode : {ReadMode::Chunks, ReadMode::OpenDmlIndex}) {
        SCOPED_TRACE(ModeName(mode));
        for (const auto& [selector, prefix] : {std::pair{"v:0", "00"}, std::pair{"a:0", "01"}}) {
            SCOPED_TRACE(selector);
            std::vector<SparseChunk> expected;
            for (const SparseChunk& chunk : chunks)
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

} // namespace

// Another writer's file, once with the rooms it reserved, once with its header list laid out
// anew to make room for the sound's super index.
TEST(LongOtherWriterProbe, FfprobeReadsEveryChunkOfBothStreams) {
    for (const std::uint32_t audioRoom : {536u, 0u}) {
        SCOPED_TRACE(audioRoom);
        TempDir dir;
        const auto input = dir / "long.avi";
        const auto output = dir / "long_fixed.avi";
        SparseOtherWriterFile spec = PastFourGibibytes();
        spec.audioSuperIndexRoom = audioRoom;
        const WrittenOtherWriterFile written = WriteSparseOtherWriterFile(input, spec);
        std::uint32_t systemError = 0;
        ASSERT_EQ(RepairFile(input, output, systemError, nullptr), RepairResult::Repaired);
        ExpectEveryChunkRead(output, written.chunks);
    }
}

TEST(LongOtherWriterProbe, FfprobeReadsTheRecordersSoundRecording) {
    TempDir dir;
    const auto input = dir / "long.avi";
    const auto output = dir / "long_fixed.avi";
    const SparseRecording spec = RecorderSoundPastFourGibibytes();
    const WrittenRecording written = WriteSparseRecording(input, spec);
    std::uint32_t systemError = 0;
    ASSERT_EQ(RepairFile(input, output, systemError, nullptr), RepairResult::Repaired);
    ExpectEveryChunkRead(output, RecorderStreamChunks(written, spec));
}
