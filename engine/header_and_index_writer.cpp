#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/zero_block.h"
#include "engine/clip_mender.h"
#include "engine/index_chunk_slot.h"
#include "engine/index_entries.h"

#include <algorithm>
#include <limits>

using namespace AVIFormat;

namespace {

constexpr std::uint32_t VideoRate = 10000000;
// Between the stream format and the first frame the repaired file holds, besides the
// "indx" chunk and the first index chunk of the movie data: the odml list header, the
// "dmlh" chunk and the movi list header.
constexpr std::uint64_t FixedHeaderGap = 12 + 8 + ExtendedHeaderSize + 12;

} // namespace

void CClipMender::RebuildHeaders() {
    outputLayout.mainHeader = {};
    outputLayout.mainHeader.microSecPerFrame = format.microSecPerFrame;
    // The largest frame itself, as players only use it to size their read buffer.
    outputLayout.mainHeader.maxBytesPerSec = found.maxFrameSize;
    outputLayout.mainHeader.paddingGranularity = 1;
    outputLayout.mainHeader.flags = AviFlagHasIndex | AviFlagTrustCkType;
    outputLayout.mainHeader.totalFrames = found.frameCount;
    outputLayout.mainHeader.initialFrames = 0;
    outputLayout.mainHeader.streams = 1;
    outputLayout.mainHeader.suggestedBufferSize = found.maxFrameSize;
    outputLayout.mainHeader.width = static_cast<std::uint32_t>(format.streamFormat.width);
    outputLayout.mainHeader.height = static_cast<std::uint32_t>(format.streamFormat.height);

    outputLayout.streamHeader = {};
    outputLayout.streamHeader.fccType = fourcc::Vids;
    outputLayout.streamHeader.fccHandler = format.codec;
    outputLayout.streamHeader.scale = format.timeScale;
    outputLayout.streamHeader.rate = VideoRate;
    outputLayout.streamHeader.length = found.frameCount;
    outputLayout.streamHeader.suggestedBufferSize = found.maxFrameSize;
}

// Without an index chunk in the input, the index chunk length is whatever makes the
// headers end right in front of the first frame.
RepairResult CClipMender::ComputeIndexChunkLength() {
    const std::int64_t formatEnd = writer->Position();
    const std::uint64_t length =
        formatEnd < 0 ? 0 : IndexChunkLengthForGap(static_cast<std::uint64_t>(formatEnd));
    if (length == 0)
        return RepairResult::InvalidFormat;
    found.indexChunkLength = static_cast<std::uint32_t>(length);
    return RepairResult::Repaired;
}

// The index chunk length that fills the gap from `formatEnd` to the first frame; 0 where
// no length does.
std::uint64_t CClipMender::IndexChunkLengthForGap(std::uint64_t formatEnd) const noexcept {
    if (found.movieStart < formatEnd || found.movieStart - formatEnd < FixedHeaderGap)
        return 0;
    const std::uint64_t length = (found.movieStart - formatEnd - FixedHeaderGap) / 2;
    return length > std::numeric_limits<std::uint32_t>::max() ? 0 : length;
}

// The length the writer will give the index chunks: the recording's own, or where the scan
// has met none yet, the one that fills the gap in front of the first frame. The scan needs
// it to know how many frames one of them lists.
std::uint64_t CClipMender::PlannedIndexChunkLength() const noexcept {
    if (found.indexChunkLength != 0)
        return found.indexChunkLength;
    // RIFF and hdrl list headers, "avih", the strl list header, "strh", the "strf" header
    // and bitmap header, then the colour table.
    constexpr std::uint64_t FormatEndWithoutColours = 12 + 12 + 64 + 12 + 64 + 8 + BitmapHeaderSize;
    return IndexChunkLengthForGap(FormatEndWithoutColours + format.streamFormat.colourTable.size());
}

// One RIFF list holds at most 4 GiB: every list size and legacy index offset is 32 bits.
bool CClipMender::FitsOneRiff() const noexcept {
    return found.projectedOutputSize - 8 <= std::numeric_limits<std::uint32_t>::max();
}

RepairResult CClipMender::WriteSuperIndex() {
    if (found.indexChunkLength == 0) {
        if (const RepairResult result = ComputeIndexChunkLength(); result != RepairResult::Repaired)
            return result;
    }
    IndexHeader header;
    header.longsPerEntry = 4;
    header.indexType = IndexOfIndexes;
    header.is2Field = false;
    header.chunkId = fourcc::KeyFrame;

    outputLayout.extended = !FitsOneRiff();
    if (outputLayout.extended) {
        if (!PlanExtendedLayout(found.movieStart, found.indexChunkLength, found.superIndex,
                                TailFramePositions(), found.dataEnd, found.avi1Index,
                                outputLayout.extendedLayout))
            return RepairResult::InvalidFormat;
        found.projectedOutputSize = outputLayout.extendedLayout.fileSize;
        header.entriesInUse =
            static_cast<std::uint32_t>(outputLayout.extendedLayout.superIndex.size());
        return WriteReservedIndex(fourcc::Indx, header, outputLayout.extendedLayout.superIndex,
                                  found.indexChunkLength);
    }

    std::vector<IndexEntry> entries = found.superIndex;
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].offset =
            IndexChunkSlot(found.movieStart, found.indexChunkLength, found.superIndex, i);
    // The tail's first index chunk takes the place of the recorder's last, and any further
    // ones follow the data.
    for (std::size_t from = 0, chunk = 0; from < found.tailIndex.size(); ++chunk) {
        const std::size_t end = TailChunkEnd(from);
        IndexEntry tail;
        tail.offset = chunk == 0
                          ? TailSlot()
                          : found.dataEnd + (chunk - 1) * std::uint64_t{found.indexChunkLength};
        tail.size = found.indexChunkLength;
        tail.duration = static_cast<std::uint32_t>(end - from);
        entries.push_back(tail);
        from = end;
    }

    header.entriesInUse = static_cast<std::uint32_t>(entries.size());
    return WriteReservedIndex(fourcc::Indx, header, entries, found.indexChunkLength);
}

// Writes an index chunk that occupies exactly `length` bytes, zero-filled behind its
// entries, so that every index chunk fits the slot the layout gives it.
RepairResult CClipMender::WriteReservedIndex(FourCC id, const IndexHeader& header,
                                             const std::vector<IndexEntry>& entries,
                                             std::uint32_t length) {
    const std::uint64_t used =
        IndexChunkHeaderSize +
        std::uint64_t{IndexEntrySize(header.indexType, header.is2Field)} * entries.size();
    if (used > length)
        return RepairResult::InvalidFormat;

    const std::int64_t chunkStart = writer->Position();
    writer->WriteIndex(id, header, entries);
    for (std::uint64_t fill = length - used; fill != 0;) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(fill, ZeroBlockSize));
        writer->WriteBytes(ZeroBlock().data(), piece);
        fill -= piece;
    }
    const std::int64_t chunkEnd = writer->Position();
    // The zero fill belongs to the chunk; the header rewritten here must not be counted
    // twice.
    writer->Seek(chunkStart);
    writer->WriteChunkHeader(id, length - 8);
    writer->SetCurrentListSize(writer->CurrentListSize() - 8);
    writer->Seek(chunkEnd);
    return RepairResult::Repaired;
}

// A new standard index chunk for the tail frames [firstFrame, endFrame), whose offsets
// count from `origin`, the first chunk behind it, which lies `shift` bytes further on in
// the file.
RepairResult CClipMender::WriteTailIndex(std::size_t firstFrame, std::size_t endFrame,
                                         std::uint64_t origin, std::uint64_t shift) {
    WaitForCopyBefore(static_cast<std::uint64_t>(writer->Position()) + found.indexChunkLength);
    // The tail's offsets count from the first chunk behind its own slot.
    const std::uint64_t tailBase = TailSlot() + found.indexChunkLength;
    std::vector<IndexEntry> entries(
        found.tailIndex.begin() + static_cast<std::ptrdiff_t>(firstFrame),
        found.tailIndex.begin() + static_cast<std::ptrdiff_t>(endFrame));
    for (IndexEntry& entry : entries)
        entry.offset = tailBase + entry.offset - origin;
    return WriteReservedIndex(fourcc::Ix00, StandardIndexHeader(entries.size(), origin + shift),
                              entries, found.indexChunkLength);
}

std::uint64_t CClipMender::TailSlot() const noexcept {
    return IndexChunkSlot(found.movieStart, found.indexChunkLength, found.superIndex,
                          found.superIndex.size());
}

std::vector<std::uint64_t> CClipMender::TailFramePositions() const {
    // The tail's offsets count from the first chunk behind the slot, to the payload.
    const std::uint64_t tailBase = TailSlot() + found.indexChunkLength;
    std::vector<std::uint64_t> positions;
    positions.reserve(found.tailIndex.size());
    for (const IndexEntry& entry : found.tailIndex)
        positions.push_back(tailBase + entry.offset - 8);
    return positions;
}

// Where the tail's index chunk that lists frames from `from` on ends its list.
std::size_t CClipMender::TailChunkEnd(std::size_t from) const noexcept {
    const std::size_t room = IndexChunkCapacity(found.indexChunkLength);
    return room == 0 ? found.tailIndex.size() : std::min(found.tailIndex.size(), from + room);
}

// The bytes the tail's index chunks add behind the data: all but the first, which takes
// the place of the recorder's last.
std::uint64_t CClipMender::TailChunksBehindData(std::uint64_t length) const noexcept {
    const std::size_t room = IndexChunkCapacity(length);
    if (found.tailIndex.empty() || room == 0)
        return 0;
    return (found.tailIndex.size() - 1) / room * length;
}
