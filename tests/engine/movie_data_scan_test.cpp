#include "tests/support/engine_harness.h"
#include "tests/support/fault_injection.h"
#include "tests/support/recording_builder.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace AVIFormat;
using namespace test_support;

namespace {

std::uint32_t Rounded(std::uint32_t size) {
    return size + (size & 1);
}

// Passes every call on to a file's own buffer without being one: the walk then reads each
// chunk header on its own, through the stream, as it always did before it read headers in
// blocks. The file's buffer still sets the last error, so the end of the file is told
// apart from a failing file the same way.
class ForwardingBuf : public std::streambuf {
public:
    explicit ForwardingBuf(std::streambuf& file) : inner(file) {}

protected:
    std::streamsize xsgetn(char_type* destination, std::streamsize count) override {
        return inner.sgetn(destination, count);
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override {
        return inner.pubseekoff(offset, direction, which);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return inner.pubseekpos(position, which);
    }

private:
    std::streambuf& inner;
};

// What the analysis of `content` reports and collects, read one way or the other.
struct Walk {
    RepairResult result;
    std::uint32_t systemError;
    std::vector<double> reports;
    std::string events;
    std::uint64_t dataEnd;
    std::uint32_t frameCount;
    std::uint32_t maxFrameSize;
    std::vector<std::uint64_t> avi1Index; // offset and length of each entry
    std::vector<std::uint64_t> tailIndex; // offset, size and key flag of each entry
    std::vector<std::uint64_t> superIndex;
};

Walk WalkOf(const Bytes& content, bool headerByHeader, int cancelAtPoll) {
    TempDir dir;
    WriteFileBytes(dir / "in.avi", content);
    platform::File file = platform::File::OpenForReading(dir / "in.avi");
    CFileIstreamAdapter fileStream(file.Handle());
    ForwardingBuf forwarding(fileStream.Buffer());
    std::istream stream(headerByHeader ? static_cast<std::streambuf*>(&forwarding)
                                       : &fileStream.Buffer());
    RecordingClient client(cancelAtPoll);
    CClipMender mender;
    Walk walk{};
    walk.result = mender.Analyse(stream, walk.systemError, &client);
    walk.reports = client.reports;
    walk.events = client.events;
    walk.dataEnd = mender.found.dataEnd;
    walk.frameCount = mender.found.frameCount;
    walk.maxFrameSize = mender.found.maxFrameSize;
    for (const Avi1IndexEntry& entry : mender.found.avi1Index)
        walk.avi1Index.insert(walk.avi1Index.end(),
                              {entry.ckid, entry.flags, entry.chunkOffset, entry.chunkLength});
    for (const IndexEntry& entry : mender.found.tailIndex)
        walk.tailIndex.insert(walk.tailIndex.end(), {entry.offset, entry.size, entry.isKeyFrame});
    for (const IndexEntry& entry : mender.found.superIndex)
        walk.superIndex.insert(walk.superIndex.end(), {entry.offset, entry.size, entry.duration});
    return walk;
}

void ExpectSameWalk(const Walk& blocks, const Walk& single) {
    EXPECT_EQ(blocks.result, single.result);
    EXPECT_EQ(blocks.systemError, single.systemError);
    EXPECT_EQ(blocks.reports, single.reports);
    EXPECT_EQ(blocks.events, single.events);
    EXPECT_EQ(blocks.dataEnd, single.dataEnd);
    EXPECT_EQ(blocks.frameCount, single.frameCount);
    EXPECT_EQ(blocks.maxFrameSize, single.maxFrameSize);
    EXPECT_EQ(blocks.avi1Index, single.avi1Index);
    EXPECT_EQ(blocks.tailIndex, single.tailIndex);
    EXPECT_EQ(blocks.superIndex, single.superIndex);
}

// Chunks of 0 to 5 bytes (odd ones padded) in a mix of ids, so that headers fall across
// every kind of block boundary.
void AddTinyChunks(RecordingBuilder& builder, std::size_t count) {
    static const char* const ids[] = {"01wb", "JUNK", "00dc", "00db", "01dc"};
    for (std::size_t i = 0; i < count; ++i)
        builder.AddChunk(ids[i % 5], Bytes(i % 6, static_cast<std::uint8_t>(i)));
}

} // namespace

TEST(MovieDataScan, RecordingWithoutIndexChunksPutsEveryFrameInTheTail) {
    RecordingBuilder builder;
    builder.AddFrames(7, 300, 3);
    AnalysedInput in(builder.Data());
    ASSERT_EQ(in.result, RepairResult::Repaired);
    const ScanFindings& m = in.mender.found;
    // The slot the recorder reserved in front of the first frame gives the length.
    EXPECT_EQ(m.indexChunkLength, builder.Layout().indexChunkLength);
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
    const ScanFindings& m = in.mender.found;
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
        SCOPED_TRACE(c.name);
        AnalysedInput in(c.content);
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.mender.found.frameCount, c.frames);
        EXPECT_EQ(in.mender.found.dataEnd, c.dataEnd);
        EXPECT_EQ(in.mender.found.avi1Index.size(), c.frames);
        EXPECT_TRUE(in.stream.good()) << c.name << ": the input is left usable for the writer";
    }
    // A walked frame's length counts its pad byte.
    AnalysedInput in(odd.Data());
    EXPECT_EQ(in.mender.found.avi1Index[2].chunkLength, Rounded(101));
    EXPECT_EQ(in.mender.found.maxFrameSize, 102u);
}

// The recording has one video stream: a frame id of another ("01db", or "99dc" that damage
// wrote over a frame's) is stepped over like audio, and neither index lists it.
TEST(MovieDataScan, OtherChunksAreSteppedOverAndOnlyTheRecordersFramesAreIndexed) {
    RecordingBuilder builder;
    builder.AddFrame(true, PatternPayload(0, 40));
    builder.AddChunk("01wb", Bytes(33, 7)); // audio block
    builder.AddChunk("JUNK", Bytes(10, 0));
    builder.AddChunk("01db", Bytes(20, 1)); // a key frame id of another stream
    builder.AddChunk("99dc", Bytes(20, 1));
    builder.AddFrame(false, PatternPayload(1, 40));
    AnalysedInput in(builder.Data());
    ASSERT_EQ(in.result, RepairResult::Repaired);
    const Avi1Index& index = in.mender.found.avi1Index;
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].ckid, fourcc::KeyFrame);
    EXPECT_EQ(index[0].flags, 0x10u);
    EXPECT_EQ(index[1].ckid, fourcc::DeltaFrame);
    EXPECT_EQ(index[1].flags, 0u);
    EXPECT_FALSE(in.mender.found.tailIndex[1].isKeyFrame);
    EXPECT_EQ(index[1].chunkOffset, builder.Frames()[1].position);
    EXPECT_EQ(in.mender.found.dataEnd, builder.Data().size());
}

// An index chunk that cannot be read is damage, not the end of the repair: the walk steps
// over it as JUNK and keeps every frame behind it.
TEST(MovieDataScan, UnusableIndexChunksAreDamage) {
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
        SCOPED_TRACE(c.name);
        RecordingBuilder builder(layout);
        builder.AddFrames(2, 50);
        const std::uint64_t damaged = builder.Data().size();
        builder.AddChunk("ix00", c.payload).AddFrames(1, 50);
        AnalysedInput in(builder.Data());
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.mender.found.frameCount, 3u);
        ASSERT_EQ(in.mender.found.tailIndex.size(), 1u);
        EXPECT_EQ(in.mender.found.avi1Index.back().chunkOffset, builder.Frames()[2].position);
        ASSERT_EQ(in.mender.found.superIndex.size(), 1u) << "the damaged chunk indexes nothing";
        ASSERT_EQ(in.mender.found.plan.junkSpans.size(), 1u);
        EXPECT_EQ(in.mender.found.plan.junkSpans[0].position, damaged);
        EXPECT_EQ(in.mender.found.plan.junkSpans[0].length, 8 + c.payload.size());
        EXPECT_EQ(in.mender.found.plan.uncountedStretches, 1u);
    }
}

// An index chunk is read only as far as its own size holds it. Reading on into the bytes
// behind it let many small index chunks each claim the rest of the file, and memory grow
// with the square of the file's size; a chunk that claims more than it holds is damaged,
// whatever follows it, and the walk keeps the frames around it.
TEST(MovieDataScan, IndexChunkClaimingMoreThanItsSizeHoldsIsDamage) {
    const struct {
        const char* name;
        std::uint32_t payloadSize;
        std::uint32_t entries;
        bool framesAfter;
        std::uint32_t kept;
    } cases[] = {
        // The 42 frames take two index chunks, the second behind the data.
        {"2^32 - 1 entries in room for 8", 24 + 64, 0xFFFFFFFF, true, 42},
        {"2^32 - 1 entries at the end of the file", 24 + 64, 0xFFFFFFFF, false, 2},
        {"9 entries in room for 8, frames behind", 24 + 64, 9, true, 42},
        {"a header cut short by its own size", 16, 0, true, 42},
        // Shorter than the slot the recorder reserved: no index chunk of this recording.
        {"8 entries in room for 8, in a chunk shorter than the recording's", 24 + 64, 8, true, 42},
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
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.systemError, 0u);
        EXPECT_EQ(in.mender.found.avi1Index.size(), c.kept);
        for (const Avi1IndexEntry& entry : in.mender.found.avi1Index)
            EXPECT_TRUE(std::any_of(builder.Frames().begin(), builder.Frames().end(),
                                    [&entry](const FrameRecord& f) {
                                        return f.position == entry.chunkOffset &&
                                               Rounded(f.size) == Rounded(entry.chunkLength);
                                    }))
                << "no frame at " << entry.chunkOffset;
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
    EXPECT_EQ(in.mender.found.frameCount, 3u);
}

// The walk reads chunk headers many to a block where chunks are small and alone where they
// are large; the results, the progress values and the polls are exactly those of reading
// every header on its own, wherever the file ends and whenever the client says stop.
TEST(MovieDataScan, HeadersReadInBlocksWalkExactlyAsHeaderByHeader) {
    RecordingBuilder tiny = LongRecording(3, 2000);
    AddTinyChunks(tiny, 30000);
    tiny.AddFrames(150, 20);
    AddTinyChunks(tiny, 5000);
    RecordingBuilder interleaved = LongRecording(0, 0);
    for (std::size_t i = 0; i < 120; ++i)
        interleaved.AddFrames(1, 30000 + static_cast<std::uint32_t>(i))
            .AddChunk("01wb", Bytes(101, 1));
    RecordingBuilder zeroTail;
    zeroTail.AddFrames(5, 3000);
    Bytes zeros = zeroTail.Data();
    zeros.resize(zeros.size() + (300 << 10) + 5); // the last header cut
    // Small index chunks are read out of the block their header came in.
    RecordingLayout oneFrameEach;
    oneFrameEach.indexChunkLength = 40;
    oneFrameEach.framesPerIndexChunk = 1;
    RecordingBuilder tinyIndexes(oneFrameEach);
    tinyIndexes.AddFrames(3000, 0);
    RecordingBuilder damagedIndex;
    AddTinyChunks(damagedIndex.AddFrames(2, 10), 200);
    ByteWriter nineInRoomForEight;
    nineInRoomForEight.U16(2).U8(0).U8(1).U32(9).FourCC("00db").U64(0).U32(0).Zeros(64);
    damagedIndex.AddChunk("ix00", nineInRoomForEight.bytes).AddFrames(2, 10);

    const std::size_t blockEdge = tiny.Frames()[2].position + 8 + 2000 + (64 << 10);
    const struct {
        const char* name;
        Bytes content;
        RepairResult result;
    } cases[] = {
        {"tiny chunks", tiny.Data(), RepairResult::Repaired},
        {"tiny chunks cut at a block edge", tiny.CutAt(blockEdge), RepairResult::Repaired},
        {"tiny chunks cut inside a header", tiny.CutAt(blockEdge + 3), RepairResult::Repaired},
        {"large frames with audio between", interleaved.CutAt(interleaved.Data().size() - 7),
         RepairResult::Repaired},
        {"zero tail", zeros, RepairResult::Repaired},
        {"tiny index chunks, cut inside the last", tinyIndexes.CutAt(tinyIndexes.Data().size() - 5),
         RepairResult::Repaired},
        {"a damaged index chunk among tiny chunks", damagedIndex.Data(), RepairResult::Repaired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Walk single = WalkOf(c.content, true, 0);
        ASSERT_EQ(single.result, c.result);
        ExpectSameWalk(WalkOf(c.content, false, 0), single);
        const int polls = static_cast<int>(single.reports.size()) - 1;
        for (int cancelAt : {1, polls / 2, polls}) {
            SCOPED_TRACE("cancelled at poll " + std::to_string(cancelAt));
            ExpectSameWalk(WalkOf(c.content, false, cancelAt), WalkOf(c.content, true, cancelAt));
        }
    }
}

// A stretch of tiny chunks took one read per chunk. Their headers now come thousands to a
// read; and the zeros a recorder leaves behind the data it wrote, which the walk once took
// as chunks of 8 bytes with id 0 (a tail of 2 GiB took nine minutes), are damage that the
// search passes in blocks.
TEST(MovieDataScan, TinyChunksAndZerosAreNotReadOneByOne) {
    constexpr std::size_t Chunks = 1 << 17;
    RecordingBuilder builder;
    builder.AddFrames(3, 100);
    const Bytes frames = builder.Data();
    for (std::size_t i = 0; i < Chunks; ++i)
        builder.AddChunk("JUNK", {});
    Bytes zeros = frames;
    zeros.resize(zeros.size() + 8 * Chunks);
    const struct {
        const char* name;
        Bytes content;
        std::uint64_t dataEnd;
    } cases[] = {
        {"empty JUNK chunks", builder.Data(), builder.Data().size()},
        {"a tail of zeros", zeros, frames.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::fault_injection::Arm(platform::fault_injection::Operation::Read, INT_MAX, 0);
        AnalysedInput in(c.content);
        const int reads =
            platform::fault_injection::Calls(platform::fault_injection::Operation::Read);
        platform::fault_injection::Disarm();
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.mender.found.dataEnd, c.dataEnd);
        EXPECT_EQ(in.mender.found.frameCount, 3u);
        EXPECT_LT(reads, static_cast<int>(Chunks / 1000));
    }
}

// A file that someone cuts short while the walk reads it (the lock that keeps writers out
// is only advisory) ends the repair in a result: the headers are read, never mapped, so
// the missing part shows as a short read rather than as a fault in the program.
TEST(MovieDataScan, FileCutShortDuringTheWalkEndsInAResult) {
    RecordingBuilder builder;
    builder.AddFrames(3, 100);
    for (int i = 0; i < (1 << 17); ++i)
        builder.AddChunk("JUNK", {});
    const Bytes& bytes = builder.Data();
    TempDir dir;
    WriteFileBytes(dir / "in.avi", bytes);
    class CuttingClient : public RecordingClient {
    public:
        explicit CuttingClient(std::filesystem::path file) : path(std::move(file)) {}
        void ReportProgress(double percent) override {
            RecordingClient::ReportProgress(percent);
            if (reports.size() == 5000)
                std::filesystem::resize_file(path, std::filesystem::file_size(path) / 3);
        }
        std::filesystem::path path;
    } client(dir / "in.avi");
    std::uint32_t error = 0;
    const RepairResult result = RepairFile(dir / "in.avi", dir / "out.avi", error, &client);
    ASSERT_GE(client.reports.size(), 5000u) << "the file was cut during the walk";
    EXPECT_TRUE(result == RepairResult::Repaired ||
                (result == RepairResult::ErrorRead && error == platform::error_code::HandleEof))
        << static_cast<int>(result) << " " << error;
}

namespace {

// Three frames, the third with a size past the end of the file, `gap` bytes of `filler`
// and then five frames: the search for footing runs over the gap.
Bytes DamageBeforeAGap(std::size_t gap, const Bytes& filler) {
    RecordingBuilder builder;
    builder.AddFrames(3, 100);
    Bytes bytes = builder.Data();
    ByteWriter damaged;
    damaged.bytes = bytes;
    damaged.PatchU32(builder.Frames()[2].position + 4, 0x7FFFFFF0);
    bytes = damaged.bytes;
    for (std::size_t i = 0; i < gap; ++i)
        bytes.push_back(filler[i % filler.size()]);
    RecordingBuilder after;
    after.AddFrames(5, 100);
    bytes.insert(bytes.end(),
                 after.Data().begin() + static_cast<std::ptrdiff_t>(after.MovieStart()),
                 after.Data().end());
    return bytes;
}

} // namespace

// The search behind damage reports about every MiB it passes and polls after each report,
// within the scan's share of 0 to 50 and never backwards, also where it begins inside a
// chunk the walk had passed already.
TEST(MovieDataScan, SearchBehindDamageReportsProgressAndStopsWhenAsked) {
    const Bytes bytes = DamageBeforeAGap(5u << 20, Bytes{0});
    RecordingClient client;
    AnalysedInput in(bytes, &client);
    ASSERT_EQ(in.result, RepairResult::Repaired);
    EXPECT_EQ(in.mender.found.frameCount, 7u) << "two frames before the damage, five behind it";
    EXPECT_TRUE(std::is_sorted(client.reports.begin(), client.reports.end()));
    EXPECT_LE(client.reports.back(), 50.0);
    const auto inSearch = std::count_if(client.reports.begin(), client.reports.end(),
                                        [](double r) { return r > 1.0 && r < 49.0; });
    EXPECT_GE(inSearch, 3) << "one report for every MiB searched after the first";
    std::string expected = "r";
    for (std::size_t i = 1; i < client.reports.size(); ++i)
        expected += "rp";
    EXPECT_EQ(client.events, expected);

    // The fifth poll is the search's third, four MiB into the gap.
    RecordingClient cancelling(5);
    AnalysedInput cancelled(bytes, &cancelling);
    EXPECT_EQ(cancelled.result, RepairResult::Cancelled);
    EXPECT_EQ(cancelled.systemError, 0u);
    EXPECT_EQ(cancelling.polls, 5);
}

// Hostile bytes where every twelfth byte starts a header of this recording whose chain
// breaks at the second link: each candidate costs two headers, read out of the block that
// holds them, so the search reads the gap about once however many candidates fail.
TEST(MovieDataScan, FailingCandidatesDoNotMakeTheSearchReadAgain) {
    ByteWriter unit;
    unit.FourCC("00dc").U32(6).FourCC("zzzz");
    const std::size_t gap = 4u << 20;
    const Bytes bytes = DamageBeforeAGap(gap, unit.bytes);
    platform::fault_injection::Arm(platform::fault_injection::Operation::Read, INT_MAX, 0);
    AnalysedInput in(bytes);
    const int reads = platform::fault_injection::Calls(platform::fault_injection::Operation::Read);
    platform::fault_injection::Disarm();
    ASSERT_EQ(in.result, RepairResult::Repaired);
    EXPECT_EQ(in.mender.found.frameCount, 7u);
    EXPECT_EQ(in.mender.found.plan.junkSpans.size(), 1u);
    // Blocks grow from 512 bytes to 1 MiB: a dozen reads for the first MiB, one for each
    // further one, and a few for the walk and the chains across block borders.
    EXPECT_LT(reads, 64);
}

// Found by the fuzzer: an index chunk whose entry for a damaged frame reaches over the
// next frame it lists. Restoring both put a JUNK span between the end of the first and the
// start of the second, backwards, and its chain of headers grew without bound. The
// overlapped entry is lost instead, and its index chunk is rewritten without it.
TEST(MovieDataScan, OverlappingEntriesInDamageAreNotBothRestored) {
    RecordingBuilder builder = IndexedRecording(256, 10, 23, 100);
    ByteWriter bytes;
    bytes.bytes = builder.CutAt(builder.Data().size() - 10);
    const auto& frames = builder.Frames();
    for (std::size_t f : {12, 13, 14})
        bytes.PatchU32(frames[f].position + 4, 0x7FFFFFF0);
    // Frame 12's entry in the second index chunk, made to end where frame 14 begins.
    const std::uint64_t entry = builder.IndexChunkPositions()[1] + 32 + 8 * 2;
    bytes.PatchU32(entry + 4,
                   static_cast<std::uint32_t>(frames[14].position - frames[12].position - 8));
    AnalysedInput in(bytes.bytes);
    ASSERT_EQ(in.result, RepairResult::Repaired);
    const RepairPlan& plan = in.mender.found.plan;
    EXPECT_EQ(plan.framesLost, 1u);
    EXPECT_EQ(in.mender.found.frameCount, 21u) << "22 whole frames, frame 13 lost inside frame 12";
    for (const JunkSpan& span : plan.junkSpans)
        EXPECT_LE(span.position + span.length, bytes.bytes.size());
    ASSERT_EQ(plan.rewrittenIndexChunks.size(), 1u);
    EXPECT_EQ(plan.rewrittenIndexChunks[0].entries.size(), 9u);
}
