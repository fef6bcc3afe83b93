#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"

#include <gtest/gtest.h>

using namespace AVIFormat;
using namespace test_support;

namespace {

std::uint32_t Rounded(std::uint32_t size) {
    return size + (size & 1);
}

} // namespace

TEST(MovieDataScan, RecordingWithoutIndexChunksPutsEveryFrameInTheTail) {
    RecordingBuilder builder;
    builder.AddFrames(7, 300, 3);
    AnalysedInput in(builder.Data());
    ASSERT_EQ(in.result, RepairResult::Repaired);
    const CClipMender& m = in.mender;
    EXPECT_EQ(m.indexChunkLength, 0u);
    EXPECT_TRUE(m.superIndex.empty());
    EXPECT_EQ(m.frameCount, 7u);
    EXPECT_EQ(m.maxFrameSize, 300u);
    ASSERT_EQ(m.avi1Index.size(), 7u);
    ASSERT_EQ(m.tailIndex.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const FrameRecord& frame = builder.Frames()[i];
        EXPECT_EQ(m.avi1Index[i].chunkOffset, frame.position);
        EXPECT_EQ(m.avi1Index[i].ckid, MakeFourCC(frame.key ? "00db" : "00dc"));
        EXPECT_EQ(m.avi1Index[i].flags, frame.key ? 0x10u : 0u);
        // The tail counts from the movie start, the first chunk walked.
        EXPECT_EQ(m.tailIndex[i].offset, frame.position - builder.MovieStart() + 8);
        EXPECT_EQ(m.tailIndex[i].size, 300u);
        EXPECT_EQ(m.tailIndex[i].isKeyFrame, frame.key);
    }
    EXPECT_EQ(m.dataEnd, builder.Data().size());
    EXPECT_EQ(m.projectedOutputSize, m.dataEnd + 8 + 16 * 7);
}

TEST(MovieDataScan, IndexChunksEveryHundredFramesAndFortyTailFrames) {
    RecordingLayout layout;
    layout.indexChunkLength = 1024;
    layout.framesPerIndexChunk = 100;
    RecordingBuilder builder(layout);
    builder.AddFrames(240, 64, 7);
    AnalysedInput in(builder.Data());
    ASSERT_EQ(in.result, RepairResult::Repaired);
    const CClipMender& m = in.mender;
    EXPECT_EQ(m.indexChunkLength, 1024u);
    ASSERT_EQ(m.superIndex.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m.superIndex[i].offset, builder.IndexChunkPositions()[i]);
        EXPECT_EQ(m.superIndex[i].size, 1024u);
        EXPECT_EQ(m.superIndex[i].duration, 100u);
    }
    ASSERT_EQ(m.avi1Index.size(), 240u);
    EXPECT_EQ(m.frameCount, 240u);
    for (std::size_t i = 0; i < 240; ++i) {
        const FrameRecord& frame = builder.Frames()[i];
        EXPECT_EQ(m.avi1Index[i].chunkOffset, frame.position) << i;
        EXPECT_EQ(m.avi1Index[i].ckid, MakeFourCC(frame.key ? "00db" : "00dc")) << i;
        EXPECT_EQ(m.avi1Index[i].flags, frame.key ? 0x10u : 0u) << i;
        EXPECT_EQ(m.avi1Index[i].chunkLength, 64u);
    }
    ASSERT_EQ(m.tailIndex.size(), 40u);
    const std::uint64_t tailBase = builder.IndexChunkPositions()[1] + 1024;
    EXPECT_EQ(m.tailIndex[0].offset, 8u);
    EXPECT_EQ(m.tailIndex[39].offset, builder.Frames()[239].position - tailBase + 8);
}

TEST(MovieDataScan, TheWalkEndsAtTheFirstChunkThatRunsPastTheEnd) {
    RecordingBuilder even;
    even.AddFrames(3, 100);
    RecordingBuilder odd;
    odd.AddFrames(2, 100).AddFrame(false, PatternPayload(2, 101));
    const std::uint64_t lastEven = even.Frames()[2].position;
    const std::uint64_t lastOdd = odd.Frames()[2].position;
    const struct {
        const char* name;
        Bytes content;
        std::uint32_t frames;
        std::uint64_t dataEnd;
    } cases[] = {
        {"payload of the last frame cut", even.CutAt(lastEven + 8 + 50), 2, lastEven},
        {"header of the last frame cut", even.CutAt(lastEven + 5), 2, lastEven},
        {"file ends right after a chunk", even.Data(), 3, even.Data().size()},
        {"odd frame without its pad byte", odd.CutAt(lastOdd + 8 + 101), 2, lastOdd},
        {"odd frame with its pad byte", odd.Data(), 3, odd.Data().size()},
    };
    for (const auto& c : cases) {
        AnalysedInput in(c.content);
        ASSERT_EQ(in.result, RepairResult::Repaired) << c.name;
        EXPECT_EQ(in.mender.frameCount, c.frames) << c.name;
        EXPECT_EQ(in.mender.dataEnd, c.dataEnd) << c.name;
        EXPECT_EQ(in.mender.avi1Index.size(), c.frames) << c.name;
        EXPECT_TRUE(in.stream.good()) << c.name << ": the input is left usable for the writer";
    }
    // A walked frame's length counts its pad byte.
    AnalysedInput in(odd.Data());
    EXPECT_EQ(in.mender.avi1Index[2].chunkLength, Rounded(101));
    EXPECT_EQ(in.mender.maxFrameSize, 102u);
}

TEST(MovieDataScan, OtherChunksAreSteppedOverAndOnlyVideoIdsDecideFlags) {
    RecordingBuilder builder;
    builder.AddFrame(true, PatternPayload(0, 40));
    builder.AddChunk("01wb", Bytes(33, 7)); // audio block
    builder.AddChunk("JUNK", Bytes(10, 0));
    builder.AddChunk("01db", Bytes(20, 1)); // a key frame id of another stream
    builder.AddFrame(false, PatternPayload(1, 40));
    AnalysedInput in(builder.Data());
    ASSERT_EQ(in.result, RepairResult::Repaired);
    const Avi1Index& index = in.mender.avi1Index;
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0].ckid, fourcc::KeyFrame);
    EXPECT_EQ(index[0].flags, 0x10u);
    EXPECT_EQ(index[1].ckid, MakeFourCC("01db"));
    EXPECT_EQ(index[1].flags, 0u);
    EXPECT_FALSE(in.mender.tailIndex[1].isKeyFrame);
    EXPECT_EQ(index[2].ckid, fourcc::DeltaFrame);
    EXPECT_EQ(index[2].flags, 0u);
    EXPECT_EQ(index[2].chunkOffset, builder.Frames()[1].position);
    EXPECT_EQ(in.mender.dataEnd, builder.Data().size());
}

TEST(MovieDataScan, UnusableIndexChunks) {
    auto indexChunk = [](std::uint32_t payloadSize, std::uint16_t longs, std::uint8_t subType,
                         std::uint8_t type, const char* chunkId) {
        ByteWriter w;
        w.U16(longs).U8(subType).U8(type).U32(0).FourCC(chunkId).U64(0).U32(0);
        w.Zeros(payloadSize - w.Size());
        return w.bytes;
    };
    RecordingLayout layout;
    layout.indexChunkLength = 256;
    layout.framesPerIndexChunk = 2;
    const struct {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"two bytes longer than the first", indexChunk(250, 2, 0, 1, "00db")},
        {"two-field index", indexChunk(248, 3, 1, 1, "00db")},
        {"index of indexes", indexChunk(248, 4, 0, 0, "00db")},
        {"indexes audio", indexChunk(248, 2, 0, 1, "01wb")},
    };
    for (const auto& c : cases) {
        RecordingBuilder builder(layout);
        builder.AddFrames(2, 50).AddChunk("ix00", c.payload).AddFrames(1, 50);
        AnalysedInput in(builder.Data());
        EXPECT_EQ(in.result, RepairResult::InvalidFormat) << c.name;
        EXPECT_EQ(in.systemError, 13u) << c.name;
    }
}

// An index chunk is read only as far as its own size holds it. Reading on into the bytes
// behind it let many small index chunks each claim the rest of the file, and memory grow
// with the square of the file's size; a chunk that claims more than it holds is damaged,
// whatever follows it.
TEST(MovieDataScan, IndexChunkClaimingMoreThanItsSizeHoldsIsInvalid) {
    const struct {
        const char* name;
        std::uint32_t payloadSize;
        std::uint32_t entries;
        bool framesAfter;
        RepairResult result;
    } cases[] = {
        {"2^32 - 1 entries in room for 8", 24 + 64, 0xFFFFFFFF, true, RepairResult::InvalidFormat},
        {"2^32 - 1 entries at the end of the file", 24 + 64, 0xFFFFFFFF, false,
         RepairResult::InvalidFormat},
        {"9 entries in room for 8, frames behind", 24 + 64, 9, true, RepairResult::InvalidFormat},
        {"a header cut short by its own size", 16, 0, true, RepairResult::InvalidFormat},
        {"8 entries in room for 8", 24 + 64, 8, true, RepairResult::Repaired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter w;
        w.U16(2).U8(0).U8(1).U32(c.entries).FourCC("00db").U64(0).U32(0);
        w.bytes.resize(c.payloadSize);
        RecordingBuilder builder;
        builder.AddFrames(2, 50).AddChunk("ix00", w.bytes);
        if (c.framesAfter)
            builder.AddFrames(40, 50);
        AnalysedInput in(builder.Data());
        EXPECT_EQ(in.result, c.result);
        EXPECT_EQ(in.systemError, c.result == RepairResult::Repaired ? 0u : 13u);
        EXPECT_LE(in.mender.avi1Index.size(), 8u + 40u);
    }
}

TEST(MovieDataScan, ReportsProgressAfterEveryChunkAndStopsWhenAsked) {
    RecordingLayout layout;
    layout.indexChunkLength = 64;
    layout.framesPerIndexChunk = 4;
    RecordingBuilder builder(layout);
    builder.AddFrames(10, 100);
    const double size = static_cast<double>(builder.Data().size());

    RecordingClient client;
    AnalysedInput in(builder.Data(), &client);
    ASSERT_EQ(in.result, RepairResult::Repaired);
    // 0.0 first, without a poll; then one report and one poll per chunk (frames and
    // index chunks alike).
    ASSERT_EQ(client.reports.size(), 1u + 10 + 2);
    EXPECT_EQ(client.reports[0], 0.0);
    EXPECT_EQ(client.events.substr(0, 3), "rrp");
    EXPECT_EQ(client.polls, 12);
    const double firstChunkEnd = static_cast<double>(builder.Frames()[0].position + 108);
    EXPECT_DOUBLE_EQ(client.reports[1], firstChunkEnd / size * 50.0);
    EXPECT_DOUBLE_EQ(client.reports.back(), 50.0);

    RecordingClient cancelling(1);
    AnalysedInput cancelled(builder.Data(), &cancelling);
    EXPECT_EQ(cancelled.result, RepairResult::Cancelled);
    EXPECT_EQ(cancelled.systemError, 0u);
    EXPECT_EQ(cancelling.events, "rrp");
}

TEST(MovieDataScan, NullClientRunsWithoutReports) {
    RecordingBuilder builder;
    AnalysedInput in(builder.AddFrames(3, 10).Data(), nullptr);
    EXPECT_EQ(in.result, RepairResult::Repaired);
    EXPECT_EQ(in.mender.frameCount, 3u);
}
