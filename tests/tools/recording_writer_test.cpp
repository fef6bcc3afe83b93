#include "engine/clip_mender.h"
#include "tests/support/expected_repair.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/recording_writer/recording_writer.h"

#include <algorithm>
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

// The writer the tools use and the builder the tests use lay a recording out alike, cut
// frame included; only the bitmap header's image size differs, each as it always was: the
// builder counts three bytes a pixel whatever the bit count.
TEST(RecordingWriter, WritesWhatTheBuilderBuilds) {
    const struct {
        std::uint16_t bitCount;
        std::uint32_t writerImageSize;
    } cases[] = {{24, 64 * 48 * 3}, {16, 64 * 48 * 2}, {32, 64 * 48 * 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits");
        RecordingBuilder builder(RecordingLayout{
            .indexChunkLength = 128, .framesPerIndexChunk = 5, .bitCount = c.bitCount});
        TempDir dir;
        RecordingWriter writer(dir / "rec.avi", {.width = 64,
                                                 .height = 48,
                                                 .bitCount = c.bitCount,
                                                 .indexChunkLength = 128,
                                                 .framesPerIndexChunk = 5});
        for (std::size_t i = 0; i < 12; ++i) {
            const Bytes payload = PatternPayload(i, static_cast<std::uint32_t>(40 + i));
            builder.AddFrame(i % 10 == 0, payload);
            writer.AddFrame(i % 10 == 0, payload.data(),
                            static_cast<std::uint32_t>(payload.size()));
        }
        const Bytes last = PatternPayload(12, 61);
        builder.AddFrame(false, last);
        writer.AddCutFrame(false, last.data(), 61, 20);
        writer.Close();
        // The builder's frame of 61 bytes and its pad byte, cut after 20 of them.
        const Bytes expected = builder.CutAt(builder.Data().size() - 42);
        Bytes written = ReadFileBytes(dir / "rec.avi");

        const char strf[] = "strf";
        const auto at = static_cast<std::size_t>(
            std::search(expected.begin(), expected.end(), strf, strf + 4) - expected.begin());
        const std::size_t imageSize = at + 8 + 20;
        EXPECT_EQ(LoadU32(expected, imageSize), 64u * 48 * 3);
        EXPECT_EQ(LoadU32(written, imageSize), c.writerImageSize);
        PatchU32(written, imageSize, 64 * 48 * 3);
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected)
            << "first difference at " << FirstDifference(written, expected);
    }
}
