#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/chunk_reader.h"
#include "engine/file_stream.h"
#include "tests/support/byte_writer.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>

using namespace AVIFormat;
using test_support::Bytes;
using test_support::ByteWriter;
using test_support::TempDir;

namespace {

struct ReaderFixture {
    explicit ReaderFixture(const Bytes& content) {
        test_support::WriteFileBytes(dir / "in", content);
        file = platform::File::OpenForReading(dir / "in");
        stream.Buffer().SetHandle(file.Handle());
    }
    TempDir dir;
    platform::File file;
    CFileIstreamAdapter stream;
    CChunkReader reader{stream};
};

Bytes Place(std::size_t fileSize, std::size_t at, std::string_view text) {
    Bytes bytes(fileSize, 'z');
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[at + i] = static_cast<std::uint8_t>(text[i]);
    return bytes;
}

// Runs `read` expecting it to run into the end of the file; returns where the stream
// stood then, or nothing for any other outcome.
template <typename Read> std::optional<std::int64_t> EndOfFilePosition(Read read) {
    try {
        read();
    } catch (const CException& fault) {
        if (fault.kind == EndOfFile && fault.systemError == platform::error_code::HandleEof)
            return fault.position;
    }
    return std::nullopt;
}

} // namespace

TEST(ChunkReader, PrimitiveReadsAreLittleEndian) {
    ReaderFixture f(ByteWriter()
                        .U8(0xAB)
                        .U16(0xFFFE)
                        .U32(0x12345678)
                        .U64(0x0102030405060708ull)
                        .U32(0xFFFFFFFF)
                        .bytes);
    EXPECT_EQ(f.reader.ReadUInt8(), 0xAB);
    EXPECT_EQ(f.reader.ReadInt16(), -2);
    EXPECT_EQ(f.reader.ReadUInt32(), 0x12345678u);
    EXPECT_EQ(f.reader.ReadUInt64(), 0x0102030405060708ull);
    EXPECT_EQ(f.reader.ReadInt32(), -1);
    EXPECT_EQ(EndOfFilePosition([&] { f.reader.ReadUInt16(); }), -1)
        << "a read past the end is the end of the file, at the failed stream's position";
}

TEST(ChunkReader, ChunkHeaderGivesIdAndSize) {
    ReaderFixture f(ByteWriter().FourCC("00dc").U32(4097).bytes);
    FourCC id = 0;
    EXPECT_EQ(f.reader.ReadChunkHeader(id), 4097u);
    EXPECT_EQ(id, MakeFourCC("00dc"));
}

TEST(ChunkReader, StreamFormatTakesTheColourTableFromCompressionAndColoursUsed) {
    const struct {
        std::uint32_t compression;
        std::uint32_t clrUsed;
        std::size_t expectedTable;
    } cases[] = {
        {BiBitfields, 1000, 12}, // three masks, whatever biClrUsed says
        {0, 0, 0},
        {0, 2, 8},
        {MakeFourCC("MJPG"), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "compression " << c.compression << ", colours " << c.clrUsed);
        ByteWriter w;
        w.U32(999).U32(320).U32(static_cast<std::uint32_t>(-240)).U16(1).U16(8).U32(c.compression);
        w.U32(5).U32(0).U32(0).U32(c.clrUsed).U32(7);
        for (int i = 0; i < 40; ++i)
            w.U8(static_cast<std::uint8_t>(i));
        ReaderFixture f(w.bytes);
        StreamFormat format;
        ASSERT_TRUE(f.reader.ReadStreamFormat(format, 40 + 40));
        EXPECT_EQ(format.colourTable.size(), c.expectedTable);
        EXPECT_EQ(f.reader.Position(), static_cast<std::int64_t>(40 + c.expectedTable));
        EXPECT_EQ(format.size, 999u);
        EXPECT_EQ(format.height, -240);
        EXPECT_EQ(format.clrImportant, 7u);
        if (c.expectedTable != 0) {
            EXPECT_EQ(format.colourTable[1], 1);
        }
    }
}

// biClrUsed 2^30 - 16 asks for a table of almost 4 GiB, which a chunk of that size would
// hold; the file, of 140 bytes, does not.
TEST(ChunkReader, ColourTableLongerThanTheFileIsAShortReadWithoutAllocation) {
    ByteWriter w;
    w.U32(40).U32(1).U32(1).U16(1).U16(8).U32(0).U32(0).U32(0).U32(0).U32(0x3FFFFFF0).U32(0);
    ReaderFixture f(w.Raw(Bytes(100, 1)).bytes);
    StreamFormat format;
    EXPECT_EQ(EndOfFilePosition([&] { f.reader.ReadStreamFormat(format, 0xFFFFFFFF); }), -1);
    EXPECT_TRUE(format.colourTable.empty());
}

// The format chunk bounds its colour table, whatever the file holds behind it.
TEST(ChunkReader, StreamFormatLargerThanItsChunkIsRefusedWithoutAllocation) {
    const struct {
        const char* name;
        std::uint32_t payloadSize;
        std::uint32_t compression;
        std::uint32_t clrUsed;
        bool accepted;
    } cases[] = {
        {"table fills the chunk", 48, 0, 2, true},
        {"one colour more than the chunk holds", 48, 0, 3, false},
        {"bit-field masks in a bare header", 40, BiBitfields, 0, false},
        {"chunk shorter than the bitmap header", 39, 0, 0, false},
        {"2^30 colours in a chunk of 1 KiB", 1024, 0, 0x40000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter w;
        w.U32(40).U32(1).U32(1).U16(1).U16(8).U32(c.compression).U32(0).U32(0).U32(0);
        w.U32(c.clrUsed).U32(0);
        ReaderFixture f(w.Raw(Bytes(4096, 1)).bytes);
        StreamFormat format;
        EXPECT_EQ(f.reader.ReadStreamFormat(format, c.payloadSize), c.accepted);
        EXPECT_EQ(format.colourTable.capacity(), c.accepted ? 4 * c.clrUsed : 0u);
    }
}

TEST(ChunkReader, IndexEntriesOfEveryKind) {
    ByteWriter w;
    // standard index: one key frame, one other frame
    w.U16(2).U8(0).U8(1).U32(2).FourCC("00db").U64(0x1000).U32(0);
    w.U32(16).U32(500).U32(700).U32(0x80000000u | 300);
    // two-field index
    w.U16(3).U8(1).U8(1).U32(1).FourCC("00dc").U64(0).U32(9);
    w.U32(8).U32(0x80000000u | 5).U32(77);
    // super index
    w.U16(4).U8(0).U8(0).U32(1).FourCC("00db").U64(0).U32(0);
    w.U64(0x123456789ull).U32(512).U32(100);
    // empty index, then a marker right behind its 24 bytes
    w.U16(2).U8(0).U8(1).U32(0).FourCC("00db").U64(0).U32(0).FourCC("MARK");
    ReaderFixture f(w.bytes);

    IndexHeader header;
    std::vector<IndexEntry> entries;
    f.reader.ReadIndex(header, entries);
    EXPECT_EQ(header.longsPerEntry, 2);
    EXPECT_EQ(header.indexType, IndexOfChunks);
    EXPECT_FALSE(header.is2Field);
    EXPECT_EQ(header.baseOffset, 0x1000u);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].offset, 16u);
    EXPECT_EQ(entries[0].size, 500u);
    EXPECT_TRUE(entries[0].isKeyFrame);
    EXPECT_EQ(entries[1].size, 300u);
    EXPECT_FALSE(entries[1].isKeyFrame);

    f.reader.ReadIndex(header, entries);
    EXPECT_TRUE(header.is2Field);
    EXPECT_EQ(header.reserved, 9u);
    ASSERT_EQ(entries.size(), 3u) << "entries are appended to the caller's list";
    EXPECT_EQ(entries[2].offsetField2, 77u);
    EXPECT_FALSE(entries[2].isKeyFrame);

    f.reader.ReadIndex(header, entries);
    EXPECT_EQ(header.indexType, IndexOfIndexes);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].offset, 0x123456789ull);
    EXPECT_EQ(entries[3].size, 512u);
    EXPECT_EQ(entries[3].duration, 100u);
    EXPECT_FALSE(entries[3].isKeyFrame);

    f.reader.ReadIndex(header, entries);
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(f.reader.ReadUInt32(), MakeFourCC("MARK")) << "an empty index consumes 24 bytes";
}

TEST(ChunkReader, IndexClaimingMoreEntriesThanTheFileHoldsIsAShortRead) {
    ByteWriter w;
    w.U16(2).U8(0).U8(1).U32(0xFFFFFFFF).FourCC("00db").U64(0).U32(0).Zeros(64);
    ReaderFixture f(w.bytes);
    IndexHeader header;
    std::vector<IndexEntry> entries;
    EXPECT_EQ(EndOfFilePosition([&] { f.reader.ReadIndex(header, entries); }), -1);
    EXPECT_TRUE(entries.empty());
    EXPECT_LT(entries.capacity(), 1000u);
}

TEST(ChunkReader, FindFourCCAcrossBlockBoundaries) {
    const struct {
        std::size_t fileSize;
        std::size_t at;
    } cases[] = {
        {8192, 4094},              // split over two reads
        {8192, 4092},              // last four bytes of the first block
        {8192, 4096},              // first bytes of the second block
        {9000, 8990},              // in the last, short block
        {100, 0},     {1000, 996}, // a file shorter than one block, pattern at its very end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        ReaderFixture f(Place(c.fileSize, c.at, "vids"));
        ASSERT_EQ(f.reader.FindFourCC(fourcc::Vids), SearchResult::Found);
        EXPECT_EQ(f.reader.Position(), static_cast<std::int64_t>(c.at));
        // The stream is usable at the match, even after the short last block.
        EXPECT_EQ(f.reader.ReadUInt32(), fourcc::Vids);
    }
}

TEST(ChunkReader, FindFourCCStartsAtTheCurrentPosition) {
    Bytes bytes = Place(6000, 10, "vids");
    bytes[5000] = 'v', bytes[5001] = 'i', bytes[5002] = 'd', bytes[5003] = 's';
    ReaderFixture f(bytes);
    f.reader.Seek(11);
    ASSERT_EQ(f.reader.FindFourCC(fourcc::Vids), SearchResult::Found);
    EXPECT_EQ(f.reader.Position(), 5000);
}

TEST(ChunkReader, ScansThatFindNothingRewindAndLeaveTheStreamUsable) {
    for (const Bytes& content : {Bytes{}, Bytes{'0', '0', 'd'}, Bytes(10000, 'x')}) {
        ReaderFixture f(content);
        if (!content.empty())
            f.reader.Seek(2);
        EXPECT_EQ(f.reader.FindFourCC(fourcc::Vids), SearchResult::NotFound);
        EXPECT_EQ(f.reader.Position(), 0);
        EXPECT_EQ(f.reader.FindVideoChunk(), SearchResult::NotFound);
        EXPECT_EQ(f.reader.Position(), 0);
        EXPECT_TRUE(f.stream.good());
    }
}

TEST(ChunkReader, FindVideoChunkTakesOnlyFrameIds) {
    const struct {
        const char* text;
        std::optional<std::size_t> found;
    } cases[] = {
        {"0a00db", 2},    // "0" followed by a letter is passed over
        {"01xx01dc", 4},  // "0", digit, then anything but "db"/"dc"
        {"03dc", 0},      // a frame of stream 3
        {"13dc13db", {}}, // never an id whose first character is "1"
        {"00wb00dd", {}}, // audio block, wrong fourth character
        {"000db", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes bytes(c.text, c.text + std::strlen(c.text));
        bytes.resize(bytes.size() + 8, 'z');
        ReaderFixture f(bytes);
        const bool found = f.reader.FindVideoChunk() == SearchResult::Found;
        EXPECT_EQ(found, c.found.has_value());
        if (found) {
            EXPECT_EQ(f.reader.Position(), static_cast<std::int64_t>(*c.found));
        }
    }
}

TEST(ChunkReader, FindVideoChunkAcrossBlockBoundaries) {
    for (std::size_t at : {4093u, 4094u, 4095u, 4096u, 8188u}) {
        ReaderFixture f(Place(8192, at, "00db"));
        ASSERT_EQ(f.reader.FindVideoChunk(), SearchResult::Found) << at;
        EXPECT_EQ(f.reader.Position(), static_cast<std::int64_t>(at));
    }
    // A candidate right at the end of the file has no room for its id.
    ReaderFixture f(Place(3000, 2997, "00d"));
    EXPECT_EQ(f.reader.FindVideoChunk(), SearchResult::NotFound);
}

TEST(ChunkReader, OddChunkSizeRoundedUpLandsOnTheNextId) {
    ByteWriter w;
    w.FourCC("01wb").U32(3).U8(1).U8(2).U8(3).U8(0).FourCC("00db").U32(0);
    ReaderFixture f(w.bytes);
    FourCC id = 0;
    const std::uint32_t size = f.reader.ReadChunkHeader(id);
    f.reader.SeekRelative(size + (size & 1));
    f.reader.ReadChunkHeader(id);
    EXPECT_EQ(id, fourcc::KeyFrame);
}
