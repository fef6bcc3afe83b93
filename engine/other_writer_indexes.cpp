#include "engine/other_writer_indexes.h"

#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"
#include "engine/other_writer_counts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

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

// The entries of the index chunk `index`, as chunks: where each header lies, the index's
// chunk id, the size, and whether the entry flags a key frame. None where its header
// describes no standard index chunk or its entries cannot be read.
struct ListedChunk {
    StreamChunk chunk;
    bool key = false;
};

std::optional<std::vector<ListedChunk>> ListedChunks(CChunkReader& reader, const StreamChunk& index) {
    std::uint8_t header[IndexHeaderSize];
    if (index.size < IndexHeaderSize ||
        !reader.ReadBytesAt(index.position + ChunkHeaderSize, header, sizeof header))
        return std::nullopt;
    const std::uint32_t inUse = LoadLittleEndian<std::uint32_t>(header + 4);
    const FourCC chunkId = LoadLittleEndian<FourCC>(header + 8);
    const std::uint64_t base = LoadLittleEndian<std::uint64_t>(header + 12);
    if (LoadLittleEndian<std::uint16_t>(header) != 2 || header[3] != IndexOfChunks ||
        IndexHeaderSize + std::uint64_t{EntrySize} * inUse > index.size)
        return std::nullopt;
    std::vector<ListedChunk> listed;
    std::vector<std::uint8_t> block;
    for (std::uint32_t from = 0; from < inUse; from += EntriesPerRead) {
        const std::size_t count = std::min<std::size_t>(EntriesPerRead, inUse - from);
        block.resize(count * EntrySize);
        if (!reader.ReadBytesAt(index.position + ChunkHeaderSize + IndexHeaderSize +
                                    std::uint64_t{from} * EntrySize,
                                block.data(), block.size()))
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t payload =
                base + LoadLittleEndian<std::uint32_t>(block.data() + i * EntrySize);
            const std::uint32_t size = LoadLittleEndian<std::uint32_t>(block.data() + i * EntrySize + 4);
            if (payload >= ChunkHeaderSize)
                listed.push_back({{chunkId, payload - ChunkHeaderSize, size & ~IndexSizeNotKeyFrame},
                                  (size & IndexSizeNotKeyFrame) == 0});
        }
    }
    return listed;
}

// The chunk among the walked chunks [first, last), in file order, whose header lies at
// `position`; null where none does.
const StreamChunk* WalkedAt(std::vector<StreamChunk>::const_iterator first,
                            std::vector<StreamChunk>::const_iterator last, std::uint64_t position) {
    const auto at = std::lower_bound(first, last, position, [](const StreamChunk& c, std::uint64_t p) {
        return c.position < p;
    });
    return at != last && at->position == position ? &*at : nullptr;
}

// Whether the repair flags `chunk` a key frame whatever its writer's indexes say: its id or
// its stream's coding says so, or its first bytes show a key picture.
bool KeyByItself(const StreamChunk& chunk, const std::vector<DeclaredStream>& streams,
                 const OtherWriterData& data) {
    return IsKeyChunk(chunk, streams) ||
           std::binary_search(data.keyFrames.begin(), data.keyFrames.end(), chunk.position);
}

// Whether the index chunk `index` lists exactly `chunks`, in order; notes its key flags.
bool ListsExactly(CChunkReader& reader, const StreamChunk& index,
                  const std::vector<const StreamChunk*>& chunks, bool& everyKey) {
    const std::optional<std::vector<ListedChunk>> listed = ListedChunks(reader, index);
    if (!listed || listed->size() != chunks.size())
        return false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const ListedChunk& entry = (*listed)[i];
        if (entry.chunk.position != chunks[i]->position || entry.chunk.size != chunks[i]->size)
            return false;
        everyKey = everyKey && entry.key;
    }
    return true;
}

// `span` without the chunks of `inside`, which lie in it in file order; false where a piece
// left between them could not be framed as a chunk of its own.
bool SplitAround(const JunkSpan& span, const std::vector<StreamChunk>& inside,
                 std::vector<JunkSpan>& pieces) {
    std::uint64_t from = span.position;
    const std::uint64_t end = span.position + span.length;
    const auto piece = [&pieces](std::uint64_t a, std::uint64_t b) {
        if (b - a != 0 && b - a < ChunkHeaderSize)
            return false;
        if (b > a)
            pieces.push_back({a, b - a});
        return true;
    };
    for (const StreamChunk& chunk : inside) {
        if (!piece(from, chunk.position))
            return false;
        from = chunk.position + ChunkHeaderSize + PaddedSize(chunk.size);
    }
    return piece(from, end);
}

} // namespace

void RestoreFromWriterIndexes(CChunkReader& reader, OtherWriterData& data,
                              std::vector<HeaderPatch>& restored) {
    if (data.damage.empty())
        return;
    // The stretch that holds `chunk` wholly, if one does: the stretches lie in file order, so
    // the one that starts last at or before the chunk is the only one that can.
    const auto stretchOf = [&data](const StreamChunk& chunk) -> std::optional<std::size_t> {
        const std::uint64_t end = chunk.position + ChunkHeaderSize + PaddedSize(chunk.size);
        auto span = std::upper_bound(
            data.damage.begin(), data.damage.end(), chunk.position,
            [](std::uint64_t position, const JunkSpan& s) { return position < s.position; });
        if (span == data.damage.begin() || end > (span - 1)->position + (span - 1)->length)
            return std::nullopt;
        return static_cast<std::size_t>(span - 1 - data.damage.begin());
    };
    const auto walked = [&data](const StreamChunk& chunk) {
        const StreamChunk* at = WalkedAt(data.chunks.begin(), data.chunks.end(), chunk.position);
        return at != nullptr && at->size == chunk.size;
    };
    // What the index chunks of the closed lists place wholly inside a damaged stretch. An
    // index chunk with an entry that is neither a walked chunk nor inside a stretch was
    // itself damaged, and is not trusted with any.
    std::vector<std::vector<StreamChunk>> inside(data.damage.size());
    for (std::size_t list = 0; list < ClosedLists(data); ++list) {
        for (const StreamChunk& index : data.lists[list].indexChunks) {
            const std::optional<std::vector<ListedChunk>> listed = ListedChunks(reader, index);
            if (!listed || !std::all_of(listed->begin(), listed->end(), [&](const ListedChunk& entry) {
                    return walked(entry.chunk) || stretchOf(entry.chunk).has_value();
                }))
                continue;
            for (const ListedChunk& entry : *listed)
                if (const std::optional<std::size_t> stretch = stretchOf(entry.chunk))
                    inside[*stretch].push_back(entry.chunk);
        }
    }
    std::vector<JunkSpan> left;
    std::vector<StreamChunk> back;
    for (std::size_t s = 0; s < data.damage.size(); ++s) {
        std::vector<StreamChunk>& chunks = inside[s];
        std::sort(chunks.begin(), chunks.end(),
                  [](const StreamChunk& a, const StreamChunk& b) { return a.position < b.position; });
        std::vector<JunkSpan> pieces;
        const bool apart = std::adjacent_find(chunks.begin(), chunks.end(),
                                              [](const StreamChunk& a, const StreamChunk& b) {
                                                  return b.position < a.position + ChunkHeaderSize +
                                                                          PaddedSize(a.size);
                                              }) == chunks.end();
        if (chunks.empty() || !apart || !SplitAround(data.damage[s], chunks, pieces)) {
            left.push_back(data.damage[s]);
            continue;
        }
        left.insert(left.end(), pieces.begin(), pieces.end());
        back.insert(back.end(), chunks.begin(), chunks.end());
    }
    if (back.empty())
        return;
    data.damage = std::move(left);
    for (const StreamChunk& chunk : back)
        restored.push_back({chunk.position, chunk.id, chunk.size});
    data.chunks.insert(data.chunks.end(), back.begin(), back.end());
    std::sort(data.chunks.begin(), data.chunks.end(),
              [](const StreamChunk& a, const StreamChunk& b) { return a.position < b.position; });
    // Each list's range of chunks, by where the next list begins.
    for (std::size_t list = 0; list < data.lists.size(); ++list) {
        const auto startOf = [&data](std::size_t l) {
            return l < data.lists.size() ? data.lists[l].riffAt
                                         : std::numeric_limits<std::uint64_t>::max();
        };
        const auto at = [&data](std::uint64_t position) {
            return static_cast<std::size_t>(
                std::lower_bound(data.chunks.begin(), data.chunks.end(), position,
                                 [](const StreamChunk& c, std::uint64_t p) { return c.position < p; }) -
                data.chunks.begin());
        };
        data.lists[list].firstChunk = list == 0 ? 0 : at(startOf(list));
        data.lists[list].endChunk = at(startOf(list + 1));
    }
}

bool FlagsKeyFrame(const StreamChunk& chunk, const std::vector<DeclaredStream>& streams,
                   const OtherWriterData& data, const WriterIndexes& indexes) {
    const auto stream = static_cast<std::size_t>(StreamNumber(chunk.id));
    return KeyByItself(chunk, streams, data) ||
           (stream < indexes.everyChunkKey.size() && indexes.everyChunkKey[stream]) ||
           std::binary_search(indexes.legacyKeyFrames.begin(), indexes.legacyKeyFrames.end(),
                              chunk.position);
}

std::size_t ClosedLists(const OtherWriterData& data) noexcept {
    return data.lastClosed ? data.lists.size() : data.lists.size() - 1;
}

namespace {

// The room for an index chunk of `entries` entries, header included.
std::uint64_t IndexRoom(std::size_t entries) {
    return IndexChunkHeaderSize + std::uint64_t{EntrySize} * entries;
}

// Whether damage took only the entries of the index chunk `index` that lists `listed` chunks
// of its stream: its size is that of exactly those entries, or its header is whole and its
// size that of the entries it says it holds, so that its room ends where its writer ended it.
bool RoomIsWhole(CChunkReader& reader, const StreamChunk& index, std::size_t listed) {
    if (IndexRoom(listed) - ChunkHeaderSize == index.size)
        return true;
    std::uint8_t header[IndexHeaderSize];
    if (index.size < IndexHeaderSize ||
        !reader.ReadBytesAt(index.position + ChunkHeaderSize, header, sizeof header))
        return false;
    const std::uint32_t inUse = LoadLittleEndian<std::uint32_t>(header + 4);
    return LoadLittleEndian<std::uint16_t>(header) == 2 && header[3] == IndexOfChunks &&
           IndexRoom(inUse) - ChunkHeaderSize == index.size && inUse >= listed;
}

// A damaged stretch inside the movi list of `riff` with room for `bytes`, cut back by them;
// 0 where there is none.
std::uint64_t TakeFromDamage(OtherWriterData& data, const OtherWriterList& riff, std::uint64_t end,
                             std::uint64_t bytes) {
    for (JunkSpan& span : data.damage) {
        const bool inList =
            span.position >= riff.moviAt + ListHeaderSize && span.position + span.length <= end;
        const std::uint64_t left = span.length - std::min(span.length, bytes);
        if (!inList || span.length < bytes || (left != 0 && left < ChunkHeaderSize))
            continue;
        const std::uint64_t at = span.position;
        span.position += bytes;
        span.length = left;
        std::erase_if(data.damage, [](const JunkSpan& s) { return s.length == 0; });
        return at;
    }
    return 0;
}

} // namespace

WriterIndexes ReadWriterIndexes(CChunkReader& reader, OtherWriterData& data,
                                const std::vector<DeclaredStream>& declared) {
    const std::size_t streams = declared.size();
    WriterIndexes indexes;
    const std::size_t closed = ClosedLists(data);
    indexes.chunks.assign(streams, std::vector<ListIndexChunk>(closed));
    indexes.everyChunkKey.assign(streams, true);
    std::vector<bool> listedAny(streams, false);
    for (std::size_t list = 0; list < closed; ++list) {
        const OtherWriterList& riff = data.lists[list];
        const std::uint64_t listEnd = list + 1 < data.lists.size() ? data.lists[list + 1].riffAt
                                                                   : data.dataEnd;
        for (std::size_t stream = 0; stream < streams; ++stream) {
            std::vector<const StreamChunk*> own;
            for (std::size_t c = riff.firstChunk; c < riff.endChunk; ++c)
                if (static_cast<std::size_t>(StreamNumber(data.chunks[c].id)) == stream)
                    own.push_back(&data.chunks[c]);
            const auto index = std::find_if(
                riff.indexChunks.begin(), riff.indexChunks.end(), [stream](const StreamChunk& c) {
                    return static_cast<std::size_t>(IndexedStream(c.id)) == stream;
                });
            bool everyKey = true;
            if (index != riff.indexChunks.end() && ListsExactly(reader, *index, own, everyKey)) {
                const auto length = static_cast<std::uint32_t>(ChunkHeaderSize + index->size);
                indexes.chunks[stream][list] = {index->position, length};
                if (declared[stream].type == fourcc::Vids) {
                    listedAny[stream] = listedAny[stream] || !own.empty();
                    indexes.everyChunkKey[stream] = indexes.everyChunkKey[stream] && everyKey;
                } else if (!everyKey) {
                    indexes.rewritten.push_back({stream, list, index->position, length, 0});
                }
                continue;
            }
            if (index == riff.indexChunks.end() && own.empty())
                continue;
            // Damaged: listed anew from the walk, where there is room for it.
            RewrittenListIndex rewrite{stream, list, 0, static_cast<std::uint32_t>(IndexRoom(own.size()))};
            if (index != riff.indexChunks.end() && RoomIsWhole(reader, *index, own.size())) {
                rewrite.position = index->position;
                rewrite.length = static_cast<std::uint32_t>(ChunkHeaderSize + index->size);
            } else {
                rewrite.position = TakeFromDamage(data, riff, listEnd, rewrite.length);
                if (index != riff.indexChunks.end())
                    rewrite.replaced = index->position;
            }
            if (rewrite.position == 0) {
                indexes.agree = false;
                continue;
            }
            indexes.rewritten.push_back(rewrite);
            indexes.chunks[stream][list] = {rewrite.position, rewrite.length};
        }
    }
    for (std::size_t stream = 0; stream < streams; ++stream)
        indexes.everyChunkKey[stream] = indexes.everyChunkKey[stream] && listedAny[stream];
    return indexes;
}

bool PlanLegacyIndexRewrite(CChunkReader& reader, const OtherWriterData& data,
                            const std::vector<DeclaredStream>& declared, WriterIndexes& indexes) {
    const OtherWriterList& first = data.lists.front();
    if (first.moviEnd == 0)
        return true;
    const bool damaged = std::any_of(data.damage.begin(), data.damage.end(),
                                     [&first](const JunkSpan& s) { return s.position < first.moviEnd; });
    std::uint8_t header[ChunkHeaderSize];
    if (!reader.ReadBytesAt(first.moviEnd, header, sizeof header) ||
        LoadLittleEndian<FourCC>(header) != fourcc::Idx1)
        return !damaged;
    const std::uint32_t room = LoadLittleEndian<std::uint32_t>(header + 4);
    const std::uint64_t used = std::uint64_t{Avi1IndexEntrySize} * (first.endChunk - first.firstChunk);
    if (used > room || (room - used != 0 && room - used < ChunkHeaderSize))
        return !damaged;
    // The writer's key frames: its offsets count from the movi list's type or from the start
    // of the file, and each names a chunk of the walk where it lies.
    const auto begin = data.chunks.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(first.endChunk);
    // Only those the repair would not flag by itself are kept: frames of codings with delta
    // frames, which the writer named "dc", whose first bytes did not show a key picture.
    const auto walkedAt = [&](std::uint64_t position, FourCC id) {
        const StreamChunk* at = WalkedAt(begin, end, position);
        return at != nullptr && at->id == id && !KeyByItself(*at, declared, data);
    };
    const std::uint64_t moviType = first.moviAt + ChunkHeaderSize;
    std::vector<std::uint8_t> block;
    const std::uint32_t entries = room / Avi1IndexEntrySize;
    for (std::uint32_t from = 0; from < entries; from += EntriesPerRead) {
        const std::size_t count = std::min<std::size_t>(EntriesPerRead, entries - from);
        block.resize(count * Avi1IndexEntrySize);
        if (!reader.ReadBytesAt(first.moviEnd + ChunkHeaderSize + std::uint64_t{from} * Avi1IndexEntrySize,
                                block.data(), block.size()))
            return !damaged;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = block.data() + i * Avi1IndexEntrySize;
            const FourCC id = LoadLittleEndian<FourCC>(entry);
            const std::uint32_t flags = LoadLittleEndian<std::uint32_t>(entry + 4);
            const std::uint64_t offset = LoadLittleEndian<std::uint32_t>(entry + 8);
            if ((flags & Avi1FlagKeyframe) == 0)
                continue;
            if (walkedAt(moviType + offset, id))
                indexes.legacyKeyFrames.push_back(moviType + offset);
            else if (walkedAt(offset, id))
                indexes.legacyKeyFrames.push_back(offset);
        }
    }
    std::sort(indexes.legacyKeyFrames.begin(), indexes.legacyKeyFrames.end());
    indexes.legacyIndexAt = first.moviEnd;
    indexes.legacyIndexRoom = room;
    return true;
}
