#include "engine/other_writer_counts.h"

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

bool IsKeyChunk(FourCC id, const std::vector<DeclaredStream>& streams) {
    const int stream = StreamNumber(id);
    if (stream < 0 || static_cast<std::size_t>(stream) >= streams.size())
        return false;
    if (streams[static_cast<std::size_t>(stream)].type != fourcc::Vids)
        return true;
    return FourCCChar(id, 2) == 'd' && FourCCChar(id, 3) == 'b';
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
