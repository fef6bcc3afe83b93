#include "tests/support/engine_harness.h"
#include "tests/support/fault_injection.h"
#include "tests/support/other_writer_file.h"
#include "tests/support/recording_builder.h"

#include <climits>
#include <gtest/gtest.h>

using namespace AVIFormat;
using namespace test_support;

namespace {

// A recording whose header region was never written: no "vids" anywhere, frames of the
// recorder's codec in the movie data.
Bytes ZeroedHeaderRecording(std::int32_t width, std::int32_t height, std::uint64_t* movieStart) {
    RecordingBuilder builder;
    builder.AddFrame(true, TvkxFramePayload(width, height)).AddFrames(3, 200);
    *movieStart = builder.MovieStart();
    return builder.WithZeroedHeaders();
}

} // namespace

// A file seems intact only where its own list sizes and indexes account for all of its
// data; a super index alone says nothing, as some writers fill it long before the end.
TEST(InputAnalysis, IntactOnlyWhereSizesAndIndexesAccountForAllData) {
    const Bytes closed = IntactRecording(
        10, 100, RecordingLayout{.indexChunkLength = 128, .framesPerIndexChunk = 4});
    Bytes withFrameBehind = closed;
    ByteWriter frame;
    frame.FourCC("00dc").U32(4).Zeros(4);
    withFrameBehind.insert(withFrameBehind.end(), frame.bytes.begin(), frame.bytes.end());
    RecordingLayout superIndexWithoutSizes;
    superIndexWithoutSizes.placeholderId = "indx";
    RecordingBuilder unsized(superIndexWithoutSizes);
    unsized.AddFrames(5, 100);

    const struct {
        const char* name;
        Bytes content;
        RepairResult result;
    } cases[] = {
        {"closed by the recorder", closed, RepairResult::InputSeemsIntact},
        {"closed, then cut in its legacy index", Bytes(closed.begin(), closed.end() - 20),
         RepairResult::Repaired},
        {"a frame behind the end of its RIFF list", withFrameBehind, RepairResult::Repaired},
        {"a super index, list sizes still 0", unsized.Data(), RepairResult::Repaired},
        {"another writer's, closed", MakeOtherWriterFile({.closed = true}),
         RepairResult::InputSeemsIntact},
        {"another writer's, cut", MakeOtherWriterFile({.closed = false}), RepairResult::Repaired},
        {"another writer's, killed in an AVIX list",
         MakeOtherWriterFile({.pastOneList = true}), RepairResult::Repaired},
        {"another writer's, past one RIFF list, closed",
         MakeOtherWriterFile({.closed = true, .pastOneList = true}), RepairResult::InputSeemsIntact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedInput in(c.content);
        EXPECT_EQ(in.result, c.result);
    }
    // The frame search starts behind the reserved slot: the super index in front of it
    // names "00db" as its chunk id, which is no frame.
    AnalysedInput in(unsized.Data());
    EXPECT_EQ(in.mender.found.movieStart, unsized.MovieStart());
    EXPECT_EQ(in.mender.found.frameCount, 5u);
}

// Another writer's file that the repair cannot close (here: its first RIFF list lacks the
// index chunks of its streams) is refused before anything is written, with what its
// headers declare, so that the log can say why.
TEST(InputAnalysis, FilesNotRepairedAreRefusedWithTheirStreams) {
    using Kind = Refusal::Kind;
    const struct {
        const char* name;
        Bytes content;
        Kind kind;
        std::vector<std::pair<FourCC, std::uint32_t>> streams;
    } cases[] = {
        {"video and audio",
         MakeOtherWriterFile({.audio = true, .pastOneList = true, .firstListIndexed = false}),
         Kind::OtherWriter,
         {{fourcc::Vids, MakeFourCC("H264")}, {fourcc::Auds, 0x55}}},
        {"audio first",
         MakeOtherWriterFile({.audio = true, .audioFirst = true, .pastOneList = true, .firstListIndexed = false}),
         Kind::OtherWriter,
         {{fourcc::Auds, 0x55}, {fourcc::Vids, MakeFourCC("H264")}}},
        {"video only",
         MakeOtherWriterFile({.audio = false, .pastOneList = true, .firstListIndexed = false}),
         Kind::OtherWriter,
         {{fourcc::Vids, MakeFourCC("H264")}}},
        {"not an AVI file", Bytes(5000, 0x5A), Kind::NotAvi, {}},
        {"an AVI file without a recording",
         RecordingBuilder().WithZeroedHeaders(),
         Kind::NoRecording,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedInput in(c.content);
        EXPECT_EQ(in.result, RepairResult::InvalidFormat);
        EXPECT_EQ(in.systemError, platform::error_code::InvalidData);
        EXPECT_EQ(in.mender.refusal.kind, c.kind);
        std::vector<std::pair<FourCC, std::uint32_t>> streams;
        for (const DeclaredStream& stream : in.mender.refusal.streams)
            streams.emplace_back(stream.type, stream.coding);
        EXPECT_EQ(streams, c.streams);
    }
}

TEST(InputAnalysis, CodecDecidesTheTiming) {
    const struct {
        const char* handler;
        std::uint32_t microSecPerFrame;
        std::uint32_t timeScale;
    } cases[] = {
        {"TVKX", 33333, 333333},
        {"MJPG", 100000, 1000000},
        {"\0\0\0\0", 100000, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.handler, 4));
        RecordingLayout layout;
        layout.handler.assign(c.handler, 4);
        RecordingBuilder builder(layout);
        AnalysedInput in(builder.AddFrames(3, 100).Data());
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.systemError, 0u);
        EXPECT_EQ(in.mender.format.codec,
                  MakeFourCC(c.handler[0], c.handler[1], c.handler[2], c.handler[3]));
        EXPECT_EQ(in.mender.format.microSecPerFrame, c.microSecPerFrame);
        EXPECT_EQ(in.mender.format.timeScale, c.timeScale);
        EXPECT_EQ(in.mender.found.movieStart, builder.MovieStart());
        EXPECT_EQ(in.mender.format.streamFormat.width, 64);
    }
}

TEST(InputAnalysis, FormatIsRebuiltFromTheFirstRecorderFrame) {
    const struct {
        std::int32_t height;
        std::uint32_t sizeImage;
    } cases[] = {
        {720, 1280u * 720u * 4u}, {-720, 1280u * 720u * 4u}, // top-down picture keeps its sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        std::uint64_t movieStart = 0;
        AnalysedInput in(ZeroedHeaderRecording(1280, c.height, &movieStart));
        ASSERT_EQ(in.result, RepairResult::Repaired);
        const StreamFormat& format = in.mender.format.streamFormat;
        EXPECT_EQ(format.size, 40u);
        EXPECT_EQ(format.width, 1280);
        EXPECT_EQ(format.height, c.height);
        EXPECT_EQ(format.planes, 1);
        EXPECT_EQ(format.bitCount, 32);
        EXPECT_EQ(format.compression, fourcc::Tvkx);
        EXPECT_EQ(format.sizeImage, c.sizeImage);
        EXPECT_TRUE(format.colourTable.empty());
        EXPECT_EQ(in.mender.format.codec, fourcc::Tvkx);
        EXPECT_EQ(in.mender.format.microSecPerFrame, 33333u);
        EXPECT_EQ(in.mender.found.movieStart, movieStart);
    }
}

TEST(InputAnalysis, FallbackLooksForTheSignatureBehindTheStreamHeader) {
    // A frame without the signature sits before the stream header; a "vids" header not
    // followed by "strf" must send the search onwards, not back to the start.
    ByteWriter w;
    w.FourCC("RIFF").U32(0).FourCC("AVI ").FourCC("00dc").U32(8).Zeros(8);
    w.FourCC("strh").U32(56).FourCC("vids").FourCC("TVKX").Zeros(48);
    w.FourCC("JUNK").U32(8).Zeros(8);
    const Bytes frame = TvkxFramePayload(640, 480);
    w.FourCC("00db").U32(static_cast<std::uint32_t>(frame.size())).Raw(frame);
    AnalysedInput in(w.bytes);
    ASSERT_EQ(in.result, RepairResult::Repaired);
    EXPECT_EQ(in.mender.format.streamFormat.width, 640);
    EXPECT_EQ(in.mender.format.codec, fourcc::Tvkx);
    // After the rebuild the movie start is searched from the start of the file.
    EXPECT_EQ(in.mender.found.movieStart, 12u);
}

TEST(InputAnalysis, UnusableInputs) {
    RecordingBuilder plain;
    plain.AddFrames(2, 100);
    const Bytes noHeaderNoSignature = plain.WithZeroedHeaders();

    Bytes kbndWithoutFint = TvkxFramePayload(64, 48);
    kbndWithoutFint[4] = 'X';
    RecordingBuilder wrongSignature;
    wrongSignature.AddFrame(true, kbndWithoutFint);
    const Bytes wrongSignatureBytes = wrongSignature.WithZeroedHeaders();

    RecordingBuilder noFrames; // format known, no frame after it

    const struct {
        const char* name;
        Bytes content;
    } cases[] = {
        {"empty file", {}},
        {"garbage", Bytes(5000, 0x5A)},
        {"no stream header, frame without signature", noHeaderNoSignature},
        {"KBND without FINT", wrongSignatureBytes},
        {"no video frame after the format", noFrames.Data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedInput in(c.content);
        EXPECT_EQ(in.result, RepairResult::InvalidFormat);
        EXPECT_EQ(in.systemError, platform::error_code::InvalidData);
    }
}

TEST(InputAnalysis, FileEndingInsideHeadersIsAReadError) {
    RecordingLayout withTable;
    withTable.clrUsed = 16;
    RecordingBuilder builder(withTable);
    builder.AddFrames(2, 100);
    std::uint64_t movieStart = 0;
    const Bytes zeroed = ZeroedHeaderRecording(64, 48, &movieStart);
    const struct {
        const char* name;
        Bytes content;
    } cases[] = {
        {"inside the stream header", builder.CutAt(100 + 8 + 30)},
        {"inside the stream format", builder.CutAt(164 + 8 + 20)},
        {"inside the colour table", builder.CutAt(164 + 48 + 10)},
        {"before byte 84 of the signature frame",
         Bytes(zeroed.begin(), zeroed.begin() + static_cast<std::ptrdiff_t>(movieStart + 8 + 83))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedInput in(c.content);
        EXPECT_EQ(in.result, RepairResult::ErrorRead);
        EXPECT_EQ(in.systemError, platform::error_code::HandleEof);
    }
}

// The format chunk bounds its colour table: a table that runs past the chunk's own size
// is damage, not a reason to read on into the chunks behind it, nor to ask for gigabytes
// of memory in a file large enough to hold them.
TEST(InputAnalysis, ColourTableBeyondItsFormatChunkIsInvalid) {
    constexpr std::size_t strf = 164; // behind RIFF, hdrl, avih, strl and strh
    const struct {
        const char* name;
        std::uint32_t payloadSize;
        std::uint32_t clrUsed;
        RepairResult result;
        std::uint32_t systemError;
    } cases[] = {
        {"two colours in a chunk that holds them", 48, 2, RepairResult::Repaired, 0},
        {"two colours behind a bare header", 40, 2, RepairResult::InvalidFormat, 13},
        {"2^30 colours in a chunk of 48 bytes", 48, 0x40000000, RepairResult::InvalidFormat, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLayout layout;
        layout.bitCount = 8;
        layout.clrUsed = 2;
        RecordingBuilder builder(layout);
        Bytes bytes = builder.AddFrames(3, 100).Data();
        ASSERT_EQ(LoadFourCC(bytes, strf), "strf");
        ByteWriter patch{bytes};
        patch.PatchU32(strf + 4, c.payloadSize);
        patch.PatchU32(strf + 8 + 32, c.clrUsed);
        AnalysedInput in(patch.bytes);
        EXPECT_EQ(in.result, c.result);
        EXPECT_EQ(in.systemError, c.systemError);
        EXPECT_EQ(in.mender.format.streamFormat.colourTable.size(),
                  c.result == RepairResult::Repaired ? 8u : 0u);
    }
}

// Either search may have to read the whole header region of a RIFF file: after every 4 MiB
// searched it reports 0 % and polls, so that a large one stops when asked; the searches of
// a recording whose headers lie within the first 4 MiB neither report nor poll.
TEST(InputAnalysis, LongSearchesPollForCancellation) {
    Bytes nothing(9 << 20, 0); // two polls in each search
    ByteWriter riff;
    riff.FourCC("RIFF").U32(0).FourCC("AVI ");
    std::copy(riff.bytes.begin(), riff.bytes.end(), nothing.begin());
    RecordingClient client;
    AnalysedInput in(nothing, &client);
    EXPECT_EQ(in.result, RepairResult::InvalidFormat);
    EXPECT_EQ(client.events, "rrprprprp");
    EXPECT_EQ(client.reports, std::vector<double>(5, 0.0));
    for (int poll : {1, 3}) { // in the search for "vids", in the one for a frame
        SCOPED_TRACE(poll);
        RecordingClient cancelling(poll);
        AnalysedInput cancelled(nothing, &cancelling);
        EXPECT_EQ(cancelled.result, RepairResult::Cancelled);
        EXPECT_EQ(cancelled.systemError, 0u);
        EXPECT_EQ(cancelling.polls, poll);
    }

    Bytes behindJunk((5 << 20) + 2, 'j');
    std::copy(riff.bytes.begin(), riff.bytes.end(), behindJunk.begin());
    RecordingBuilder builder;
    const Bytes recording = builder.AddFrames(3, 100).Data();
    behindJunk.insert(behindJunk.end(), recording.begin(), recording.end());
    RecordingClient found;
    AnalysedInput late(behindJunk, &found);
    ASSERT_EQ(late.result, RepairResult::Repaired);
    EXPECT_EQ(found.events, "rrp" + std::string("rprprp"))
        << "one poll in the search, one per frame";
    EXPECT_EQ(found.reports[1], 0.0);
}

// A file that is no RIFF AVI file is searched for a recording only in its first MiB, not
// to its end: a file of gigabytes of zeros or random bytes is refused at once. Its holes
// cost nothing to read past that point because nothing reads there.
TEST(InputAnalysis, FilesWithoutARecordingAreRefusedAfterTheirFirstMegabytes) {
    TempDir dir;
    const std::filesystem::path sparse = dir / "zeros.avi";
    WriteFileBytes(sparse, {});
    std::filesystem::resize_file(sparse, std::uint64_t{2} << 30);
    Bytes behindTheRegion(ForeignHeaderRegion + 1024, 'j');
    const Bytes recording = RecordingBuilder().AddFrames(3, 100).Data();
    behindTheRegion.insert(behindTheRegion.end(), recording.begin(), recording.end());
    WriteFileBytes(dir / "late.avi", behindTheRegion);
    for (const char* name : {"zeros.avi", "late.avi"}) {
        SCOPED_TRACE(name);
        platform::fault_injection::Arm(platform::fault_injection::Operation::Read, INT_MAX, 0);
        std::uint32_t error = 0;
        const RepairResult result = RepairFile(dir / name, dir / "out.avi", error, nullptr);
        const int reads =
            platform::fault_injection::Calls(platform::fault_injection::Operation::Read);
        platform::fault_injection::Disarm();
        EXPECT_EQ(result, RepairResult::InvalidFormat);
        // Two searches of the first 4 MiB in blocks of 4 KiB, and the header walk.
        EXPECT_LE(reads, 2 * static_cast<int>(ForeignHeaderRegion / 4096) + 8);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.avi"));
    }
}

// Another writer's header list is kept only where it declares its streams with their
// formats. Zeroed or overwritten, it is searched as a recording whose headers were lost:
// a video format that is still there rebuilds the headers around the frames, and the
// sound, whose format is gone, stays in the data undeclared; with no format left at all,
// nothing says what the frames are and the file is refused.
TEST(InputAnalysis, AHeaderListWithoutItsFormatsIsNotKept) {
    const Bytes cut = MakeOtherWriterFile({.frames = 6, .audio = true});
    const std::string text(cut.begin(), cut.end());
    const std::size_t hdrl = text.find("hdrl") - 8;
    const std::size_t audioFormat = text.find("strf", text.find("auds"));
    const std::size_t movi = text.find("movi") - 8;
    const auto zeroed = [&cut](std::size_t from, std::size_t to) {
        Bytes bytes = cut;
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  bytes.begin() + static_cast<std::ptrdiff_t>(to), std::uint8_t{0});
        return bytes;
    };
    const struct {
        const char* name;
        Bytes content;
        RepairResult result;
        bool undeclared;
    } cases[] = {
        {"the whole header list zeroed", zeroed(hdrl, movi), RepairResult::InvalidFormat, false},
        {"the sound's format zeroed", zeroed(audioFormat, audioFormat + 8 + 18),
         RepairResult::Repaired, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedInput in(c.content);
        EXPECT_EQ(in.result, c.result);
        EXPECT_FALSE(in.mender.found.otherWriter.has_value()) << "the list is not kept";
        EXPECT_EQ(in.mender.found.undeclaredStreamData, c.undeclared);
        if (c.result == RepairResult::InvalidFormat)
            EXPECT_EQ(in.mender.refusal.kind, Refusal::Kind::NoRecording);
        else
            EXPECT_EQ(in.mender.found.frameCount, 6u);
    }
}
