#pragma once

#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/chunk_reader.h"
#include "engine/avi_format/little_endian.h"
#include "engine/file_stream.h"
#include "platform/file_io.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

// The chunk headers of the movie data, read where they lie, which leaves the file
// position alone: the walk positions the stream only for the index chunks it reads
// further. Where chunks are small, one read brings the headers of many, so that a stretch
// of tiny chunks goes at the speed of the disk rather than at one call per chunk.
// Behind large chunks only the next header is read: frames of a KiB and more do not pay
// for bringing in payloads the walk steps over. The file is read, never mapped, so a file
// that shrinks under the walk gives a short read rather than a fault.
class CChunkHeaders {
public:
    explicit CChunkHeaders(AVIFormat::CChunkReader& chunkReader)
        : reader(chunkReader), file(FileBufferOf(chunkReader.Stream())) {}

    // The header at `position`; false when the file ends inside it.
    bool ReadAt(std::uint64_t position, AVIFormat::FourCC& id, std::uint32_t& size) {
        if (file == nullptr)
            return ReadThroughStream(position, id, size);
        if (Held(position, AVIFormat::ChunkHeaderSize) == nullptr) {
            Fill(position);
            if (held < AVIFormat::ChunkHeaderSize)
                return false;
        }
        const std::uint8_t* header = Held(position, AVIFormat::ChunkHeaderSize);
        id = AVIFormat::LoadLittleEndian<AVIFormat::FourCC>(header);
        size = AVIFormat::LoadLittleEndian<std::uint32_t>(header + 4);
        beforePrevious = previous;
        previous = position;
        return true;
    }

    // The `length` bytes at `position` where the block read last holds them, else null.
    const std::uint8_t* Held(std::uint64_t position, std::uint64_t length) const noexcept {
        if (file == nullptr || position < heldStart || position - heldStart > held ||
            held - (position - heldStart) < length)
            return nullptr;
        return block.data() + (position - heldStart);
    }

    // The bytes an index chunk uses of its payload at `position`: its header and the
    // entries it says are in use, or as much of them as its size holds. A recorder
    // reserves index chunks far larger than their entries, and those are all the walk
    // needs: one read brings them, where reading through the stream would take a seek
    // and a call for the header and another for the entries. Null where there are more
    // than a block holds, or the file ends inside them: the stream then reads them.
    const std::uint8_t* IndexChunkInUse(std::uint64_t position, std::uint32_t payloadSize) {
        if (file == nullptr)
            return nullptr;
        if (const std::uint8_t* whole = Held(position, payloadSize))
            return whole;
        const std::uint8_t* head =
            Bring(position, std::min(payloadSize, AVIFormat::IndexHeaderSize));
        if (head == nullptr || payloadSize < AVIFormat::IndexHeaderSize)
            return head;
        AVIFormat::IndexHeader header;
        AVIFormat::LoadIndexHeader(head, header);
        const std::uint64_t inUse =
            AVIFormat::IndexHeaderSize +
            std::uint64_t{header.entriesInUse} *
                AVIFormat::IndexEntrySize(header.indexType, header.is2Field);
        return Bring(position, std::min<std::uint64_t>(inUse, payloadSize));
    }

    // The first `length` bytes of a chunk's payload at `position`, or as many as the file
    // holds: from the block read last where it holds them, else read on their own, so that
    // the start of a large frame does not bring in a block of the payload behind it.
    std::span<const std::uint8_t> Peek(std::uint64_t position, std::uint32_t length) {
        if (const std::uint8_t* bytes = Held(position, length))
            return {bytes, length};
        if (peeked.size() < length)
            peeked.resize(length);
        if (file == nullptr)
            return reader.ReadBytesAt(position, peeked.data(), length)
                       ? std::span<const std::uint8_t>(peeked.data(), length)
                       : std::span<const std::uint8_t>();
        std::uint32_t transferred = 0;
        if (!platform::ReadFileAt(file->Handle(), peeked.data(), length, position, transferred))
            throw AVIFormat::CException(AVIFormat::ReadFault, static_cast<std::int64_t>(position),
                                        platform::GetLastError());
        return {peeked.data(), transferred};
    }

private:
    static constexpr std::uint32_t BlockSize = 256 * 1024;
    // Chunks shorter than this come many to a block: reading a block costs less than a
    // call for each of their headers. Two in a row are asked for, so that the short
    // audio blocks between large frames do not make every frame read a block.
    static constexpr std::uint64_t SmallChunk = 8192;

    void Fill(std::uint64_t position) {
        const bool small = position - beforePrevious < 2 * SmallChunk;
        ReadBlock(position,
                  small ? BlockSize : static_cast<std::uint32_t>(AVIFormat::ChunkHeaderSize));
    }

    // The `length` bytes at `position`, from the block or read with it; null where they
    // are longer than a block or the file ends inside them.
    const std::uint8_t* Bring(std::uint64_t position, std::uint64_t length) {
        if (const std::uint8_t* bytes = Held(position, length))
            return bytes;
        if (length > BlockSize)
            return nullptr;
        ReadBlock(position, BlockSize);
        return Held(position, length);
    }

    void ReadBlock(std::uint64_t position, std::uint32_t length) {
        if (block.size() < length)
            block.resize(length);
        std::uint32_t transferred = 0;
        if (!platform::ReadFileAt(file->Handle(), block.data(), length, position, transferred))
            throw AVIFormat::CException(AVIFormat::ReadFault, static_cast<std::int64_t>(position),
                                        platform::GetLastError());
        heldStart = position;
        held = transferred;
    }

    bool ReadThroughStream(std::uint64_t position, AVIFormat::FourCC& id, std::uint32_t& size) {
        std::uint8_t header[8];
        if (!reader.ReadBytesAt(position, header, sizeof header))
            return false;
        id = AVIFormat::LoadLittleEndian<AVIFormat::FourCC>(header);
        size = AVIFormat::LoadLittleEndian<std::uint32_t>(header + 4);
        return true;
    }

    AVIFormat::CChunkReader& reader;
    const CFileStreamBuf* file;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(8);
    std::vector<std::uint8_t> peeked;
    std::uint64_t heldStart = 0;
    std::uint32_t held = 0;
    // Header positions of the two chunks before.
    std::uint64_t previous = 0;
    std::uint64_t beforePrevious = 0;
};
