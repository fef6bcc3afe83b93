#include "engine/avi_format/chunk_reader.h"

#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/little_endian.h"
#include "engine/file_stream.h"
#include "platform/last_error.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace AVIFormat {
namespace {

constexpr std::size_t ScanBlockSize = 4096;
constexpr std::size_t CarriedBytes = 4;
// A search may run through gigabytes of a file that holds no recording, so it polls for
// cancellation after every 4 MiB it searched; the headers and the first frame of a
// recording lie well inside the first 4 MiB, so a recording's searches do not poll. A
// poll follows a progress report, as everywhere in the engine.
constexpr std::uint64_t SearchPollInterval = 4u << 20;
// A whole number of entries of every index kind (8, 12 and 16 bytes).
constexpr std::uint32_t IndexBlockSize = 4080;

} // namespace

void CChunkReader::ThrowIfFailed() {
    if (!stream.good())
        Fail();
}

void CChunkReader::Fail() {
    ThrowReadFault(stream);
}

void ThrowReadFault(std::istream& stream) {
    // Asking for the position could overwrite the error, so the error comes first.
    const std::uint32_t error = StreamError(stream);
    const FaultKind kind = error == platform::error_code::HandleEof ? EndOfFile : ReadFault;
    throw CException(kind, static_cast<std::int64_t>(stream.tellg()), error);
}

void CChunkReader::ReadBytes(void* buffer, std::uint64_t count) {
    stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    ThrowIfFailed();
}

bool CChunkReader::ReadBytesAt(std::uint64_t position, void* buffer, std::uint64_t count) {
    stream.clear();
    Seek(position);
    try {
        ReadBytes(buffer, count);
    } catch (const CException& fault) {
        if (fault.kind == EndOfFile)
            return false;
        throw;
    }
    return true;
}

template <typename T> T CChunkReader::ReadLittleEndian() {
    std::uint8_t bytes[sizeof(T)];
    ReadBytes(bytes, sizeof(T));
    return LoadLittleEndian<T>(bytes);
}

std::uint8_t CChunkReader::ReadUInt8() {
    return ReadLittleEndian<std::uint8_t>();
}
std::int16_t CChunkReader::ReadInt16() {
    return ReadLittleEndian<std::int16_t>();
}
std::uint16_t CChunkReader::ReadUInt16() {
    return ReadLittleEndian<std::uint16_t>();
}
std::int32_t CChunkReader::ReadInt32() {
    return ReadLittleEndian<std::int32_t>();
}
std::uint32_t CChunkReader::ReadUInt32() {
    return ReadLittleEndian<std::uint32_t>();
}
std::uint64_t CChunkReader::ReadUInt64() {
    return ReadLittleEndian<std::uint64_t>();
}

// The movie data scan reads one header per chunk: one read for both fields halves the
// calls, and a file that ends inside the header fails the same way.
std::uint32_t CChunkReader::ReadChunkHeader(FourCC& id) {
    std::uint8_t bytes[8];
    ReadBytes(bytes, sizeof bytes);
    id = LoadLittleEndian<FourCC>(bytes);
    return LoadLittleEndian<std::uint32_t>(bytes + 4);
}

void CChunkReader::ReadStreamHeader(StreamHeader& header) {
    header.fccType = ReadUInt32();
    header.fccHandler = ReadUInt32();
    header.flags = ReadUInt32();
    header.priority = ReadUInt16();
    header.language = ReadUInt16();
    header.initialFrames = ReadUInt32();
    header.scale = ReadUInt32();
    header.rate = ReadUInt32();
    header.start = ReadUInt32();
    header.length = ReadUInt32();
    header.suggestedBufferSize = ReadUInt32();
    header.quality = ReadUInt32();
    header.sampleSize = ReadUInt32();
    header.frameLeft = ReadInt16();
    header.frameTop = ReadInt16();
    header.frameRight = ReadInt16();
    header.frameBottom = ReadInt16();
}

bool CChunkReader::ReadStreamFormat(StreamFormat& format, std::uint32_t payloadSize) {
    if (payloadSize < BitmapHeaderSize)
        return false;
    format.size = ReadUInt32();
    format.width = ReadInt32();
    format.height = ReadInt32();
    format.planes = ReadUInt16();
    format.bitCount = ReadUInt16();
    format.compression = ReadUInt32();
    format.sizeImage = ReadUInt32();
    format.xPelsPerMeter = ReadInt32();
    format.yPelsPerMeter = ReadInt32();
    format.clrUsed = ReadUInt32();
    format.clrImportant = ReadUInt32();
    // biClrUsed can ask for 16 GiB: the table is taken only as far as the chunk holds it
    // and the file holds the chunk.
    const std::uint64_t tableLength = ColourTableLength(format.compression, format.clrUsed);
    if (tableLength > payloadSize - BitmapHeaderSize)
        return false;
    if (tableLength == 0) {
        format.colourTable.clear();
        return true;
    }
    RequireRemaining(tableLength);
    format.colourTable.resize(tableLength);
    ReadBytes(format.colourTable.data(), tableLength);
    return true;
}

void LoadIndexHeader(const std::uint8_t* bytes, IndexHeader& header) noexcept {
    header.longsPerEntry = LoadLittleEndian<std::uint16_t>(bytes);
    header.is2Field = bytes[2] == 1;
    header.indexType = bytes[3];
    header.entriesInUse = LoadLittleEndian<std::uint32_t>(bytes + 4);
    header.chunkId = LoadLittleEndian<FourCC>(bytes + 8);
    header.baseOffset = LoadLittleEndian<std::uint64_t>(bytes + 12);
    header.reserved = LoadLittleEndian<std::uint32_t>(bytes + 20);
}

IndexEntry LoadIndexEntry(const IndexHeader& header, const std::uint8_t* bytes) noexcept {
    IndexEntry entry;
    if (header.indexType != IndexOfIndexes) {
        entry.offset = LoadLittleEndian<std::uint32_t>(bytes);
        const auto rawSize = LoadLittleEndian<std::uint32_t>(bytes + 4);
        entry.isKeyFrame = (rawSize & IndexSizeNotKeyFrame) == 0;
        entry.size = rawSize & ~IndexSizeNotKeyFrame;
        if (header.is2Field)
            entry.offsetField2 = LoadLittleEndian<std::uint32_t>(bytes + 8);
    } else {
        entry.offset = LoadLittleEndian<std::uint64_t>(bytes);
        entry.size = LoadLittleEndian<std::uint32_t>(bytes + 8);
        entry.duration = LoadLittleEndian<std::uint32_t>(bytes + 12);
    }
    return entry;
}

void CChunkReader::ReadIndex(IndexHeader& header, std::vector<IndexEntry>& entries) {
    ReadIndexHeader(header);
    RequireRemaining(std::uint64_t{header.entriesInUse} *
                     IndexEntrySize(header.indexType, header.is2Field));
    entries.reserve(entries.size() + header.entriesInUse);
    ReadIndexEntries(header, header.entriesInUse, entries);
}

void CChunkReader::ReadIndexHeader(IndexHeader& header) {
    std::uint8_t head[IndexHeaderSize];
    ReadBytes(head, sizeof head);
    LoadIndexHeader(head, header);
}

void CChunkReader::ReadIndexEntries(const IndexHeader& header, std::uint32_t count,
                                    std::vector<IndexEntry>& entries) {
    const std::uint32_t entrySize = IndexEntrySize(header.indexType, header.is2Field);
    // Entries arrive in blocks of whole entries rather than field by field: the bytes
    // consumed are the same, the calls far fewer.
    std::array<std::uint8_t, IndexBlockSize> block;
    for (std::uint32_t left = count; left != 0;) {
        const std::uint32_t blockCount = std::min(left, IndexBlockSize / entrySize);
        ReadBytes(block.data(), std::uint64_t{blockCount} * entrySize);
        for (const std::uint8_t* at = block.data(); at != block.data() + blockCount * entrySize;
             at += entrySize)
            entries.push_back(LoadIndexEntry(header, at));
        left -= blockCount;
    }
}

void CChunkReader::RequireRemaining(std::uint64_t count) {
    const std::int64_t here = Position();
    stream.seekg(0, std::ios_base::end);
    const std::int64_t end = Position();
    if (end >= here && count <= static_cast<std::uint64_t>(end - here)) {
        stream.seekg(here);
        return;
    }
    // Let the read run into the end of the file, so the fault carries what a truncated
    // file gives everywhere else: end of file, and the stream's last error.
    char probe;
    stream.read(&probe, 1);
    ThrowIfFailed();
    Fail();
}

void CChunkReader::Rewind() {
    stream.seekg(0);
}

std::int64_t CChunkReader::Position() {
    const auto position = static_cast<std::int64_t>(stream.tellg());
    // Without a position the input has failed, now or at an earlier seek.
    if (position < 0)
        Fail();
    return position;
}

void CChunkReader::Seek(std::uint64_t position) {
    stream.seekg(static_cast<std::streamoff>(position));
}

void CChunkReader::SeekRelative(std::int64_t offset) {
    stream.seekg(offset, std::ios_base::cur);
}

template <typename Match>
SearchResult CChunkReader::ScanBlocks(IClipMenderClient* client, Match match) {
    // The first bytes of every window repeat the previous block's last four, so a
    // pattern split over two reads is still found; before the first block they are
    // zero and never match.
    std::array<std::uint8_t, CarriedBytes + ScanBlockSize> window{};
    // A stream that failed before the scan has a file that failed under it; only the end
    // of the file alone means there is nothing more to find.
    if (stream.fail())
        Fail();
    std::uint64_t untilPoll = SearchPollInterval;
    while (stream.good()) {
        const std::int64_t blockStart = Position();
        if (blockStart < 0 || static_cast<std::uint64_t>(blockStart) >= searchEnd)
            break;
        const auto want = static_cast<std::streamsize>(
            std::min<std::uint64_t>(ScanBlockSize, searchEnd - static_cast<std::uint64_t>(blockStart)));
        stream.read(reinterpret_cast<char*>(window.data() + CarriedBytes), want);
        const auto arrived = static_cast<std::size_t>(stream.gcount());
        // A block that comes short for any reason but the end of the file is a failing
        // file, not a pattern that is missing.
        if (arrived < static_cast<std::size_t>(want) &&
            StreamError(stream) != platform::error_code::HandleEof)
            Fail();
        if (arrived == 0)
            break;
        const std::size_t found = match(window.data(), CarriedBytes + arrived);
        if (found != SIZE_MAX) {
            // A match in the last, short block must leave the stream usable too.
            stream.clear();
            stream.seekg(blockStart + static_cast<std::streamoff>(found) -
                         static_cast<std::streamoff>(CarriedBytes));
            return SearchResult::Found;
        }
        std::memcpy(window.data(), window.data() + ScanBlockSize, CarriedBytes);
        untilPoll -= std::min<std::uint64_t>(untilPoll, arrived);
        if (client != nullptr && untilPoll == 0) {
            untilPoll = SearchPollInterval;
            // Nothing of the movie data has been counted yet: the file stays at 0 %.
            client->ReportProgress(0.0);
            if (client->IsCancelRequested()) {
                stream.clear();
                stream.seekg(0);
                return SearchResult::Cancelled;
            }
        }
    }
    stream.clear();
    stream.seekg(0);
    return SearchResult::NotFound;
}

SearchResult CChunkReader::FindFourCC(FourCC pattern, IClipMenderClient* client) {
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(FourCCChar(pattern, i));
    const auto match = [&bytes](const std::uint8_t* data, std::size_t length) -> std::size_t {
        for (std::size_t k = 0; k + 4 <= length; ++k) {
            if (std::memcmp(data + k, bytes, 4) == 0)
                return k;
        }
        return SIZE_MAX;
    };
    return ScanBlocks(client, match);
}

SearchResult CChunkReader::FindVideoChunk(IClipMenderClient* client) {
    return ScanBlocks(client, [](const std::uint8_t* data, std::size_t length) -> std::size_t {
        for (std::size_t k = 0; k < length; ++k) {
            if (data[k] != '0')
                continue;
            // Too close to the end of the window: the next window sees it again.
            if (k + 3 >= length)
                break;
            if (IsDigit(data[k + 1]) && data[k + 2] == 'd' &&
                (data[k + 3] == 'b' || data[k + 3] == 'c'))
                return k;
        }
        return SIZE_MAX;
    });
}

} // namespace AVIFormat
