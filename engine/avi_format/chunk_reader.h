#pragma once

#include "engine/avi_format/avi_records.h"
#include "engine/clip_mender_client.h"

#include <cstdint>
#include <istream>
#include <vector>

namespace AVIFormat {

enum class SearchResult { Found, NotFound, Cancelled };

// An index header (24 bytes) and one index entry of the header's kind, from bytes already
// in memory, read the way CChunkReader reads them from the stream.
void LoadIndexHeader(const std::uint8_t* bytes, IndexHeader& header) noexcept;
IndexEntry LoadIndexEntry(const IndexHeader& header, const std::uint8_t* bytes) noexcept;

// Raises the CException that the last read through `stream` calls for: EndOfFile when it
// ran into the end of the input, otherwise ReadFault with the system's error.
[[noreturn]] void ThrowReadFault(std::istream& stream);

// Reads AVI structures field by field through a borrowed input stream. Every read asks
// for exactly the bytes of its field and raises CException (ThrowReadFault) when they do
// not all arrive.
class CChunkReader {
public:
    explicit CChunkReader(std::istream& input) noexcept : stream(input) {}

    void ReadBytes(void* buffer, std::uint64_t count);
    // The `count` bytes at `position`; false where the file ends inside them. Every other
    // fault is raised as by ReadBytes.
    bool ReadBytesAt(std::uint64_t position, void* buffer, std::uint64_t count);
    std::uint8_t ReadUInt8();
    std::int16_t ReadInt16();
    std::uint16_t ReadUInt16();
    std::int32_t ReadInt32();
    std::uint32_t ReadUInt32();
    std::uint64_t ReadUInt64();

    // Returns the payload size; the id comes back through `id`.
    std::uint32_t ReadChunkHeader(FourCC& id);
    void ReadStreamHeader(StreamHeader& header);
    // Reads the payload of a "strf" chunk of `payloadSize` bytes. False, with nothing
    // allocated, when the bitmap header or the colour table it asks for does not fit in
    // that payload: the chunk contradicts itself.
    bool ReadStreamFormat(StreamFormat& format, std::uint32_t payloadSize);
    // Appends one entry per index entry to `entries`.
    void ReadIndex(IndexHeader& header, std::vector<IndexEntry>& entries);
    // ReadIndex in two steps, for a caller that checks the header before it takes the
    // entries and takes them in batches: appends `count` entries of `header`'s kind.
    void ReadIndexHeader(IndexHeader& header);
    void ReadIndexEntries(const IndexHeader& header, std::uint32_t count,
                          std::vector<IndexEntry>& entries);

    void Rewind();
    // Raw byte searches from the current position that ignore chunk structure. On a
    // match the stream stands on its first byte; otherwise at 0. Either way the stream
    // is left usable. With a client, a long search polls it for cancellation (see
    // ScanBlocks).
    SearchResult FindFourCC(FourCC pattern, IClipMenderClient* client = nullptr);
    SearchResult FindVideoChunk(IClipMenderClient* client = nullptr);
    // The searches look no further than `end`: what they look for lies near the start of
    // a file, and a file without it is given up without reading all of it.
    void LimitSearches(std::uint64_t end) noexcept { searchEnd = end; }

    // Positioning, used as they are: a failed seek shows at the next read.
    std::int64_t Position();
    void Seek(std::uint64_t position);
    void SeekRelative(std::int64_t offset);
    std::istream& Stream() noexcept { return stream; }
    void ClearState() { stream.clear(); }

private:
    template <typename T> T ReadLittleEndian();
    [[noreturn]] void Fail();
    void ThrowIfFailed();
    // Sizes from the file are trusted only as far as the file holds them: a claim of
    // more bytes than remain becomes the short read it would end in, before anything is
    // allocated for it.
    void RequireRemaining(std::uint64_t count);
    template <typename Match> SearchResult ScanBlocks(IClipMenderClient* client, Match match);

    std::istream& stream;
    std::uint64_t searchEnd = UINT64_MAX;
};

} // namespace AVIFormat
