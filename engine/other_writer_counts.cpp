#include "engine/other_writer_counts.h"

#include "engine/picture_coding.h"

#include <algorithm>

using namespace AVIFormat;

std::vector<StreamTally> TallyStreams(std::vector<StreamChunk>::const_iterator first,
                                      std::vector<StreamChunk>::const_iterator last,
                                      std::size_t streams) {
    std::vector<StreamTally> tallies(streams);
    for (; first != last; ++first) {
        const auto stream = static_cast<std::size_t>(StreamNumber(first->id));
        if (stream >= tallies.size())
            continue;
        tallies[stream].chunks += 1;
        tallies[stream].bytes += first->size;
        tallies[stream].largest = std::max(tallies[stream].largest, first->size);
    }
    return tallies;
}

std::uint32_t StreamLengthOf(const DeclaredStream& stream, const StreamTally& tally) {
    std::uint64_t length = tally.chunks;
    if (stream.type == fourcc::Auds && stream.sampleSize != 0) {
        const std::uint32_t block = stream.blockAlign != 0 ? stream.blockAlign : stream.sampleSize;
        length = tally.bytes / block;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu));
}

namespace {

constexpr std::uint32_t SuperIndexEntrySize = IndexEntrySize(IndexOfIndexes, false);

bool CodesPicturesAlone(const DeclaredStream& stream) {
    return stream.formatRead && PictureCodingOf(stream.coding) == PictureCoding::PicturesAlone;
}

} // namespace

bool IsKeyChunk(const StreamChunk& chunk, const std::vector<DeclaredStream>& streams) {
    const int stream = StreamNumber(chunk.id);
    if (stream < 0 || static_cast<std::size_t>(stream) >= streams.size())
        return false;
    const DeclaredStream& declared = streams[static_cast<std::size_t>(stream)];
    if (declared.type != fourcc::Vids)
        return true;
    // An empty chunk is a frame the writer dropped: nothing to start playing from.
    return (FourCCChar(chunk.id, 2) == 'd' && FourCCChar(chunk.id, 3) == 'b') ||
           (chunk.size != 0 && CodesPicturesAlone(declared));
}

FourCC StreamChunkId(std::size_t number, const DeclaredStream& stream,
                     const std::vector<StreamChunk>& chunks) {
    const auto own = std::find_if(chunks.begin(), chunks.end(), [number](const StreamChunk& c) {
        return static_cast<std::size_t>(StreamNumber(c.id)) == number;
    });
    if (own != chunks.end())
        return own->id;
    const char tens = static_cast<char>('0' + number / 10 % 10);
    const char ones = static_cast<char>('0' + number % 10);
    if (stream.type == fourcc::Vids)
        return MakeFourCC(tens, ones, 'd', 'c');
    if (stream.type == fourcc::Auds)
        return MakeFourCC(tens, ones, 'w', 'b');
    return MakeFourCC(tens, ones, 't', 'x');
}

IndexHeader StreamIndexHeader(std::uint32_t indexType, std::size_t entries, FourCC chunkId,
                              std::uint64_t base) {
    IndexHeader header;
    header.longsPerEntry = indexType == IndexOfIndexes ? 4 : 2;
    header.indexType = indexType;
    header.entriesInUse = static_cast<std::uint32_t>(entries);
    header.chunkId = chunkId;
    header.baseOffset = base;
    return header;
}

FourCC IndexChunkIdOf(std::size_t stream) {
    return MakeFourCC('i', 'x', static_cast<char>('0' + stream / 10 % 10),
                      static_cast<char>('0' + stream % 10));
}

bool RoomForSuperIndexes(const HeaderLayout& layout, std::size_t lists) {
    return !layout.streams.empty() &&
           std::all_of(layout.streams.begin(), layout.streams.end(), [lists](const DeclaredStream& stream) {
               return stream.superIndexRoomAt != 0 &&
                      IndexHeaderSize + std::uint64_t{SuperIndexEntrySize} * lists <=
                          stream.superIndexRoomSize;
           });
}
