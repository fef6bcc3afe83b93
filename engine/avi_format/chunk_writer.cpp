#include "engine/avi_format/chunk_writer.h"

#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/little_endian.h"
#include "engine/avi_format/zero_block.h"
#include "engine/file_stream.h"
#include "platform/last_error.h"

#include <algorithm>
#include <array>
#include <limits>

namespace AVIFormat {

std::uint32_t Checked32(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw CException(DoesNotFit, -1, platform::error_code::InvalidData);
    return static_cast<std::uint32_t>(value);
}

CChunkWriter::CChunkWriter(std::ostream& outputStream)
    : output(outputStream), position(static_cast<std::int64_t>(outputStream.tellp())),
      end(position) {
    // An output without a position takes no writes: the first one raises the fault.
    if (position < 0)
        output.setstate(std::ios_base::failbit);
}

void CChunkWriter::Put(const void* bytes, std::uint64_t count) {
    output.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    if (!output.good())
        throw CException(WriteFault, position, StreamError(output));
    Advance(count);
}

void CChunkWriter::Advance(std::uint64_t count) noexcept {
    position += static_cast<std::int64_t>(count);
    end = std::max(end, position);
}

template <typename T> void CChunkWriter::PutLittleEndian(T value) {
    std::uint8_t bytes[sizeof(T)];
    StoreLittleEndian(bytes, value);
    Put(bytes, sizeof(T));
}

// Index entries go out in blocks of whole entries rather than field by field: an "idx1"
// of a long recording would otherwise cost four calls per frame.
template <typename Encode>
void CChunkWriter::PutEntries(std::size_t count, std::size_t entrySize, Encode encode) {
    std::array<std::uint8_t, EntryBlockSize> block;
    for (std::size_t done = 0; done < count;) {
        const std::size_t inBlock = std::min(count - done, EntryBlockSize / entrySize);
        for (std::size_t i = 0; i < inBlock; ++i)
            encode(done + i, block.data() + i * entrySize);
        Put(block.data(), inBlock * entrySize);
        done += inBlock;
    }
}

void CChunkWriter::AddToCurrentList(std::uint64_t count) noexcept {
    if (!openLists.empty())
        openLists.back().size += count;
}

void CChunkWriter::CountCopied(std::uint64_t count) noexcept {
    Advance(count);
    AddToCurrentList(count);
}

void CChunkWriter::SkipWritten(std::uint64_t count) {
    Seek(Position() + static_cast<std::int64_t>(count));
    end = std::max(end, position);
    AddToCurrentList(count);
}

std::uint64_t CChunkWriter::CurrentListSize() const noexcept {
    return openLists.empty() ? 0 : openLists.back().size;
}

void CChunkWriter::SetCurrentListSize(std::uint64_t size) noexcept {
    if (!openLists.empty())
        openLists.back().size = size;
}

void CChunkWriter::PatchUInt64At(std::int64_t at, std::uint64_t value) {
    Seek(at);
    PutLittleEndian(value);
    SeekToEnd();
}

void CChunkWriter::PatchUInt32At(std::int64_t at, std::uint32_t value) {
    Seek(at);
    PutLittleEndian(value);
    SeekToEnd();
}

std::int64_t CChunkWriter::Position() {
    // Without a position the output has failed, now or at an earlier seek.
    if (position < 0 || !output.good())
        throw CException(WriteFault, position, StreamError(output));
    return position;
}

void CChunkWriter::Seek(std::int64_t to) {
    output.seekp(to);
    position = to;
}

void CChunkWriter::SeekToEnd() {
    Seek(end);
}

std::uint32_t CChunkWriter::BeginList(FourCC listType) {
    AddToCurrentList(8);
    const bool riff = listType == fourcc::Avi || listType == fourcc::Avix;
    PutLittleEndian<std::uint32_t>(riff ? fourcc::Riff : fourcc::List);
    const std::int64_t sizeFieldPosition = Position();
    PutLittleEndian<std::uint32_t>(0);
    PutLittleEndian<std::uint32_t>(listType);
    openLists.push_back({sizeFieldPosition, 4});
    return 12;
}

std::uint64_t CChunkWriter::EndList() {
    if (openLists.empty())
        return 0;
    const OpenList list = openLists.back();
    Seek(list.sizeFieldPosition);
    PutLittleEndian(Checked32(list.size));
    openLists.pop_back();
    AddToCurrentList(list.size);
    SeekToEnd();
    return list.size;
}

std::uint32_t CChunkWriter::WriteChunkHeader(FourCC id, std::uint32_t size) {
    PutLittleEndian<std::uint32_t>(id);
    PutLittleEndian<std::uint32_t>(size);
    AddToCurrentList(8);
    return 8;
}

std::uint32_t CChunkWriter::WriteBytes(const void* bytes, std::uint32_t count) {
    Put(bytes, count);
    AddToCurrentList(count);
    return count;
}

std::uint32_t CChunkWriter::WriteMainHeader(const MainAviHeader& header) {
    WriteChunkHeader(fourcc::Avih, MainHeaderSize);
    for (std::uint32_t field :
         {header.microSecPerFrame, header.maxBytesPerSec, header.paddingGranularity, header.flags,
          header.totalFrames, header.initialFrames, header.streams, header.suggestedBufferSize,
          header.width, header.height, header.reserved[0], header.reserved[1], header.reserved[2],
          header.reserved[3]})
        PutLittleEndian(field);
    AddToCurrentList(MainHeaderSize);
    return 8 + MainHeaderSize;
}

std::uint32_t CChunkWriter::WriteStreamHeader(const StreamHeader& header) {
    WriteChunkHeader(fourcc::Strh, StreamHeaderSize);
    PutLittleEndian(header.fccType);
    PutLittleEndian(header.fccHandler);
    PutLittleEndian(header.flags);
    PutLittleEndian(header.priority);
    PutLittleEndian(header.language);
    for (std::uint32_t field :
         {header.initialFrames, header.scale, header.rate, header.start, header.length,
          header.suggestedBufferSize, header.quality, header.sampleSize})
        PutLittleEndian(field);
    for (std::int16_t field :
         {header.frameLeft, header.frameTop, header.frameRight, header.frameBottom})
        PutLittleEndian(field);
    AddToCurrentList(StreamHeaderSize);
    return 8 + StreamHeaderSize;
}

std::uint32_t CChunkWriter::WriteStreamFormat(const StreamFormat& format) {
    const auto tableLength = static_cast<std::uint32_t>(format.colourTable.size());
    const std::uint32_t payload = BitmapHeaderSize + tableLength;
    WriteChunkHeader(fourcc::Strf, payload);
    PutLittleEndian(format.size);
    PutLittleEndian(format.width);
    PutLittleEndian(format.height);
    PutLittleEndian(format.planes);
    PutLittleEndian(format.bitCount);
    PutLittleEndian(format.compression);
    PutLittleEndian(format.sizeImage);
    PutLittleEndian(format.xPelsPerMeter);
    PutLittleEndian(format.yPelsPerMeter);
    PutLittleEndian(format.clrUsed);
    PutLittleEndian(format.clrImportant);
    if (tableLength != 0)
        Put(format.colourTable.data(), tableLength);
    AddToCurrentList(payload);
    return 8 + payload;
}

std::uint32_t CChunkWriter::WriteExtendedHeader(std::uint32_t totalFrames) {
    WriteChunkHeader(fourcc::Dmlh, ExtendedHeaderSize);
    PutLittleEndian(totalFrames);
    Put(ZeroBlock().data(), ExtendedHeaderSize - 4);
    AddToCurrentList(ExtendedHeaderSize);
    return 8 + ExtendedHeaderSize;
}

std::uint32_t CChunkWriter::WriteIndex(FourCC id, const IndexHeader& header,
                                       const std::vector<IndexEntry>& entries) {
    const std::uint32_t entrySize = IndexEntrySize(header.indexType, header.is2Field);
    const std::uint32_t payload =
        Checked32(IndexHeaderSize + std::uint64_t{entrySize} * entries.size());
    WriteChunkHeader(id, payload);
    PutLittleEndian(header.longsPerEntry);
    PutLittleEndian<std::uint8_t>(header.is2Field ? 1 : 0);
    PutLittleEndian(static_cast<std::uint8_t>(header.indexType));
    PutLittleEndian(header.entriesInUse);
    PutLittleEndian(header.chunkId);
    PutLittleEndian(header.baseOffset);
    PutLittleEndian(header.reserved);
    const bool superIndex = header.indexType == IndexOfIndexes;
    PutEntries(entries.size(), entrySize, [&](std::size_t i, std::uint8_t* at) {
        const IndexEntry& entry = entries[i];
        if (superIndex) {
            StoreLittleEndian(at, entry.offset);
            StoreLittleEndian(at + 8, entry.size);
            StoreLittleEndian(at + 12, entry.duration);
            return;
        }
        StoreLittleEndian(at, Checked32(entry.offset));
        StoreLittleEndian(at + 4,
                          entry.isKeyFrame ? entry.size : entry.size | IndexSizeNotKeyFrame);
        if (header.is2Field)
            StoreLittleEndian(at + 8, entry.offsetField2);
    });
    AddToCurrentList(payload);
    return 8 + payload;
}

std::uint32_t CChunkWriter::WriteAvi1Index(const Avi1Index& entries) {
    const std::uint32_t payload = Checked32(std::uint64_t{Avi1IndexEntrySize} * entries.size());
    WriteChunkHeader(fourcc::Idx1, payload);
    PutEntries(entries.size(), Avi1IndexEntrySize, [&entries](std::size_t i, std::uint8_t* at) {
        StoreLittleEndian(at, entries[i].ckid);
        StoreLittleEndian(at + 4, entries[i].flags);
        StoreLittleEndian(at + 8, Checked32(entries[i].chunkOffset));
        StoreLittleEndian(at + 12, entries[i].chunkLength);
    });
    AddToCurrentList(payload);
    return 8 + payload;
}

} // namespace AVIFormat
