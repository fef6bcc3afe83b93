#include "engine/other_writer_indexes.h"

#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"

#include <algorithm>
#include <array>

using namespace AVIFormat;

namespace {

constexpr std::uint32_t EntrySize = 8;
constexpr std::size_t EntriesPerRead = 8192;

int IndexedStream(FourCC indexId) noexcept {
    const char tens = FourCCChar(indexId, 2);
    const char ones = FourCCChar(indexId, 3);
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return -1;
    return (tens - '0') * 10 + (ones - '0');
}

// Whether the index chunk `index` lists exactly `chunks`, in order; notes its key flags.
bool ListsExactly(CChunkReader& reader, const StreamChunk& index,
                  const std::vector<const StreamChunk*>& chunks, bool& everyKey) {
    std::uint8_t header[IndexHeaderSize];
    if (index.size < IndexHeaderSize ||
        !reader.ReadBytesAt(index.position + ChunkHeaderSize, header, sizeof header))
        return false;
    const std::uint16_t longsPerEntry = LoadLittleEndian<std::uint16_t>(header);
    const std::uint8_t indexType = header[3];
    const std::uint32_t inUse = LoadLittleEndian<std::uint32_t>(header + 4);
    const std::uint64_t base = LoadLittleEndian<std::uint64_t>(header + 12);
    if (longsPerEntry != 2 || indexType != IndexOfChunks || inUse != chunks.size() ||
        IndexHeaderSize + std::uint64_t{EntrySize} * inUse > index.size)
        return false;
    std::vector<std::uint8_t> block;
    for (std::size_t from = 0; from < chunks.size(); from += EntriesPerRead) {
        const std::size_t count = std::min(EntriesPerRead, chunks.size() - from);
        block.resize(count * EntrySize);
        if (!reader.ReadBytesAt(index.position + ChunkHeaderSize + IndexHeaderSize + from * EntrySize,
                                block.data(), block.size()))
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            const StreamChunk& chunk = *chunks[from + i];
            const std::uint32_t offset = LoadLittleEndian<std::uint32_t>(block.data() + i * EntrySize);
            const std::uint32_t size = LoadLittleEndian<std::uint32_t>(block.data() + i * EntrySize + 4);
            if (base + offset != chunk.position + ChunkHeaderSize ||
                (size & ~IndexSizeNotKeyFrame) != chunk.size)
                return false;
            everyKey = everyKey && (size & IndexSizeNotKeyFrame) == 0;
        }
    }
    return true;
}

} // namespace

std::size_t ClosedLists(const OtherWriterData& data) noexcept {
    return data.lastClosed ? data.lists.size() : data.lists.size() - 1;
}

WriterIndexes ReadWriterIndexes(CChunkReader& reader, const OtherWriterData& data,
                                std::size_t streams) {
    WriterIndexes indexes;
    const std::size_t closed = ClosedLists(data);
    indexes.chunks.assign(streams, std::vector<ListIndexChunk>(closed));
    indexes.everyChunkKey.assign(streams, true);
    std::vector<bool> listedAny(streams, false);
    for (std::size_t list = 0; list < closed; ++list) {
        const OtherWriterList& riff = data.lists[list];
        for (std::size_t stream = 0; stream < streams; ++stream) {
            std::vector<const StreamChunk*> own;
            for (std::size_t c = riff.firstChunk; c < riff.endChunk; ++c)
                if (static_cast<std::size_t>(StreamNumber(data.chunks[c].id)) == stream)
                    own.push_back(&data.chunks[c]);
            const auto index = std::find_if(
                riff.indexChunks.begin(), riff.indexChunks.end(), [stream](const StreamChunk& c) {
                    return static_cast<std::size_t>(IndexedStream(c.id)) == stream;
                });
            if (index == riff.indexChunks.end()) {
                indexes.agree = indexes.agree && own.empty();
                continue;
            }
            bool everyKey = true;
            if (!ListsExactly(reader, *index, own, everyKey)) {
                indexes.agree = false;
                continue;
            }
            indexes.chunks[stream][list] = {index->position,
                                            static_cast<std::uint32_t>(ChunkHeaderSize + index->size)};
            listedAny[stream] = listedAny[stream] || !own.empty();
            indexes.everyChunkKey[stream] = indexes.everyChunkKey[stream] && everyKey;
        }
    }
    for (std::size_t stream = 0; stream < streams; ++stream)
        indexes.everyChunkKey[stream] = indexes.everyChunkKey[stream] && listedAny[stream];
    return indexes;
}
