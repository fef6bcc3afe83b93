#include "tests/support/expected_repair.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/recording_writer/file_sink.h"
#include "tools/recording_writer/recorder_layout_writer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace test_support;

namespace {

struct Landmarks {
    std::uint64_t holeFrame = 0;
    std::uint64_t indexChunk = 0;
    std::uint64_t cutFrame = 0;
};

// Frames of odd and even size, one of them a hole, another stream's chunk, an index chunk
// after every third frame, and last a frame cut after 30 of its 100 bytes.
Landmarks WriteRecording(ByteSink& sink, bool cutFrameIsHole) {
    RecorderLayout layout;
    layout.indexChunkLength = 64;
    layout.framesPerIndexChunk = 3;
    layout.width = 32;
    layout.height = 24;
    layout.imageSize = 32 * 24 * 3;
    RecorderLayoutWriter recorder(sink, layout);
    const Bytes odd = PatternPayload(0, 51);
    const Bytes even = PatternPayload(1, 100);
    Landmarks landmarks;
    recorder.AddFrame(sink, true, odd.data(), 51);
    landmarks.holeFrame = recorder.AddFrame(sink, false, nullptr, 4001);
    recorder.AddChunk(sink, "01wb", odd.data(), 51);
    landmarks.indexChunk = recorder.AddFrame(sink, false, even.data(), 100) + 8 + 100;
    recorder.AddFrame(sink, true, odd.data(), 51);
    landmarks.cutFrame = sink.Position();
    recorder.AddCutFrame(sink, false, cutFrameIsHole ? nullptr : even.data(), 100, 30);
    return landmarks;
}

} // namespace

// A recording written to a file reads back exactly as the same recording written to
// memory, with its holes as zeros, even where the file ends in one.
TEST(RecorderLayoutWriter, FileAndMemoryHoldTheSameBytes) {
    for (const bool cutFrameIsHole : {false, true}) {
        SCOPED_TRACE(cutFrameIsHole ? "cut frame left as a hole" : "cut frame written");
        Bytes memory;
        MemorySink memorySink(memory);
        const Landmarks landmarks = WriteRecording(memorySink, cutFrameIsHole);

        TempDir dir;
        FileSink fileSink(dir / "rec.avi");
        WriteRecording(fileSink, cutFrameIsHole);
        EXPECT_EQ(fileSink.Position(), memory.size());
        fileSink.Close();
        const Bytes file = ReadFileBytes(dir / "rec.avi");

        ASSERT_EQ(file.size(), memory.size());
        EXPECT_TRUE(file == memory) << "first difference at " << FirstDifference(file, memory);
        EXPECT_EQ(LoadFourCC(file, landmarks.holeFrame), "00dc");
        EXPECT_EQ(LoadU32(file, landmarks.holeFrame + 4), 4001u);
        const auto holeStart = file.begin() + static_cast<std::ptrdiff_t>(landmarks.holeFrame + 8);
        EXPECT_TRUE(
            std::all_of(holeStart, holeStart + 4001 + 1, [](std::uint8_t b) { return b == 0; }));
        // The index chunk lists the hole like any other frame.
        EXPECT_EQ(LoadFourCC(file, landmarks.indexChunk), "ix00");
        EXPECT_EQ(LoadU32(file, landmarks.indexChunk + 12), 3u);
        EXPECT_EQ(LoadU32(file, landmarks.indexChunk + 32 + 12), 4001u | 0x80000000u);
        EXPECT_EQ(LoadFourCC(file, landmarks.cutFrame), "00dc");
        EXPECT_EQ(LoadU32(file, landmarks.cutFrame + 4), 100u);
        EXPECT_EQ(file.size(), landmarks.cutFrame + 8 + 30);
    }
}

// What makes recordings of many gigabytes cheap: a hole takes no room on the disk.
TEST(RecorderLayoutWriter, HoleTakesNoRoomOnDisk) {
    TempDir dir;
    FileSink sink(dir / "rec.avi");
    RecorderLayoutWriter recorder(sink, RecorderLayout{});
    recorder.AddFrame(sink, true, nullptr, 64u << 20);
    const Bytes payload = PatternPayload(0, 10);
    recorder.AddFrame(sink, false, payload.data(), 10);
    const std::uint64_t size = sink.Position();
    sink.Close();
    struct stat status {};
    ASSERT_EQ(::stat((dir / "rec.avi").c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), size);
    EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, 1u << 20);
}

// An index chunk holds its header of 8 bytes, and with frames listed, 24 more and 8 for
// each of them.
TEST(RecorderLayoutWriter, RefusesIndexChunksTooShortForWhatTheyHold) {
    const struct {
        std::uint32_t length;
        std::uint32_t framesPerChunk;
        bool accepted;
    } cases[] = {
        {6, 0, false}, {8, 0, true},   {9, 0, false},   {38, 1, false},
        {40, 1, true}, {41, 1, false}, {256, 28, true}, {256, 29, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "L " << c.length << ", N " << c.framesPerChunk);
        RecorderLayout layout;
        layout.indexChunkLength = c.length;
        layout.framesPerIndexChunk = c.framesPerChunk;
        Bytes memory;
        MemorySink sink(memory);
        if (c.accepted) {
            const RecorderLayoutWriter recorder(sink, layout);
            EXPECT_EQ(recorder.MovieStart(), memory.size());
        } else {
            EXPECT_THROW(RecorderLayoutWriter(sink, layout), std::invalid_argument);
            EXPECT_TRUE(memory.empty());
        }
    }
}
