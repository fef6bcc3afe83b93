#include "engine/clip_mender.h"
#include "tests/support/temp_dir.h"
#include "tools/recording_writer/recording_writer.h"

#include <gtest/gtest.h>

using namespace test_support;

// Recordings made with the index room sized for their length repair whole, up to two
// hours at 10 frames a second; small payloads keep them quick to write.
TEST(RecordingWriter, IndexRoomSizedForTheLengthRepairsWhole) {
    for (const std::uint64_t seconds : {20u, 450u, 7200u}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        TempDir dir;
        const std::uint64_t frames = seconds * 10;
        RecordingFormat format;
        format.width = 64;
        format.height = 48;
        format.framesPerIndexChunk = 50;
        format.indexChunkLength = IndexChunkLengthFor(frames, format.framesPerIndexChunk);
        {
            RecordingWriter writer(dir / "rec.avi", format);
            const char payload[12] = "frame-bytes";
            for (std::uint64_t i = 0; i < frames; ++i)
                writer.AddFrame(i % 10 == 0, payload, sizeof payload);
            writer.AddCutFrame(false, payload, sizeof payload, 4);
            writer.Close();
        }
        std::uint32_t error = 0;
        ASSERT_EQ(RepairFile(dir / "rec.avi", dir / "fixed.avi", error, nullptr),
                  RepairResult::Repaired);
        // The main header's total frames.
        EXPECT_EQ(LoadU32(ReadFileBytes(dir / "fixed.avi"), 48), frames);
    }
}
