#include "engine/recording_layout.h"

#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"
#include "engine/footing_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

using namespace AVIFormat;

namespace {

// No header list of a real writer has more chunks than this, nor a real file more RIFF
// lists; walks of more steps are hostile or garbage and end there.
constexpr int MaxHeaderSteps = 4096;
constexpr std::size_t MaxRiffLists = 65536;
// Chunks that may follow the last indexed one in an intact file: its index chunks and
// padding. More than these means data no index lists.
constexpr int MaxChunksBehindIndexed = 1024;
// Zero bytes a recorder leaves between its odml and movi lists.
constexpr std::uint64_t MaxZeroSlack = 64 * 1024;
constexpr std::uint32_t SuperIndexEntrySize = IndexEntrySize(IndexOfIndexes, false);

FourCC Load4(const std::uint8_t* bytes) noexcept {
    return LoadLittleEndian<std::uint32_t>(bytes);
}

// The bytes of the input for the walks: the first kilobytes, where header lists lie,
// from one read; the rest from the stream as asked for.
class CInputBytes {
public:
    CInputBytes(CChunkReader& chunkReader, std::uint64_t inputSize) : reader(chunkReader) {
        head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(inputSize, HeadSize)));
        if (!ReadFromStream(0, head.data(), head.size(), inputSize))
            head.clear();
    }

    // Reads `count` bytes at `position`; false where they do not all lie before `end`.
    // Faults of the file other than its end are raised.
    bool Read(std::uint64_t position, void* buffer, std::uint64_t count, std::uint64_t end) {
        if (position > end || count > end - position)
            return false;
        if (position <= head.size() && count <= head.size() - position) {
            std::memcpy(buffer, head.data() + position, static_cast<std::size_t>(count));
            return true;
        }
        return ReadFromStream(position, buffer, count, end);
    }

private:
    static constexpr std::uint64_t HeadSize = 64 * 1024;

    bool ReadFromStream(std::uint64_t position, void* buffer, std::uint64_t count,
                        std::uint64_t end) {
        return position <= end && count <= end - position &&
               reader.ReadBytesAt(position, buffer, count);
    }

    CChunkReader& reader;
    std::vector<std::uint8_t> head;
};

bool IsIndexChunkOrPadding(FourCC id) noexcept {
    return IsIndexChunkId(id) || id == fourcc::Junk;
}

// Where the zero bytes at `position` end, if they end within the slack a recorder leaves.
std::uint64_t PastZeroSlack(CInputBytes& reader, std::uint64_t position, std::uint64_t end) {
    std::array<std::uint8_t, 4096> block{};
    for (std::uint64_t scanned = 0; scanned < MaxZeroSlack; scanned += block.size()) {
        const std::uint64_t at = position + scanned;
        const std::uint64_t count = std::min<std::uint64_t>(block.size(), end > at ? end - at : 0);
        if (count == 0 || !reader.Read(at, block.data(), count, end))
            return 0;
        const auto* nonZero = std::find_if(block.data(), block.data() + count,
                                           [](std::uint8_t byte) { return byte != 0; });
        if (nonZero != block.data() + count)
            return at + static_cast<std::uint64_t>(nonZero - block.data());
    }
    return 0;
}

struct Step {
    FourCC token; // a chunk's id, a list's type
    std::uint64_t position;
    std::uint32_t size;
    bool list = false;
};

// A recorder that was cut off left the sizes of its header lists at 0. Each such list takes
// the size its contents give: a stream list or the odml list ends with the last chunk in
// front of the next list, the header list with the last chunk in front of the movi list.
std::vector<ListSize> SizesOfUnsizedLists(const std::vector<Step>& steps) {
    std::vector<ListSize> sizes;
    const auto chunkEnd = [](const Step& step) {
        return step.position + 8 + PaddedSize(step.size);
    };
    // The last step is the movi list.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const Step& list = steps[i];
        if (!list.list || list.size != 0)
            continue;
        std::uint64_t end = list.position + 12;
        for (std::size_t j = i + 1; j + 1 < steps.size(); ++j) {
            if (steps[j].list && list.token != fourcc::Hdrl)
                break;
            if (!steps[j].list)
                end = std::max(end, chunkEnd(steps[j]));
        }
        sizes.push_back({list.position + 4, static_cast<std::uint32_t>(end - list.position - 8)});
    }
    return sizes;
}

// The recorder's header list, token by token, up to the movi list.
constexpr FourCC RecorderShape[] = {fourcc::Hdrl, fourcc::Avih, fourcc::Strl, fourcc::Strh,
                                    fourcc::Strf, 0 /* super index or placeholder */,
                                    fourcc::Odml, fourcc::Dmlh, fourcc::Movi};

// A chunk of the header list; `inStreamList` where it lies inside the last stream list met.
void NoteStreamChunk(CInputBytes& reader, const Step& step, std::uint64_t end, bool inStreamList,
                     HeaderLayout& layout) {
    std::uint8_t bytes[48];
    if (step.token == fourcc::Avih) {
        layout.avihAt = step.position;
        layout.avihSize = step.size;
        if (step.size >= 28 && reader.Read(step.position + 8 + 24, bytes, 4, end))
            layout.avihStreams = LoadLittleEndian<std::uint32_t>(bytes);
    } else if (step.token == fourcc::Dmlh) {
        layout.dmlhAt = step.position;
        layout.dmlhSize = step.size;
    } else if (step.token == fourcc::Junk && !inStreamList && layout.odmlInJunkAt == 0 &&
               step.size >= 12 && reader.Read(step.position + 8, bytes, 12, end) &&
               Load4(bytes) == fourcc::Odml && Load4(bytes + 4) == fourcc::Dmlh &&
               LoadLittleEndian<std::uint32_t>(bytes + 8) >= 4) {
        layout.odmlInJunkAt = step.position;
    }
    if (step.token == fourcc::Strh && step.size >= 8 &&
        reader.Read(step.position + 8, bytes, 8, end)) {
        DeclaredStream stream{Load4(bytes), Load4(bytes + 4)};
        stream.strhAt = step.position;
        stream.strhSize = step.size;
        if (step.size >= 48 && reader.Read(step.position + 8, bytes, 48, end))
            stream.sampleSize = LoadLittleEndian<std::uint32_t>(bytes + 44);
        layout.streams.push_back(stream);
        return;
    }
    if (layout.streams.empty() || !inStreamList)
        return;
    DeclaredStream& stream = layout.streams.back();
    if (step.token == fourcc::Indx)
        stream.hasSuperIndex = true;
    if ((step.token == fourcc::Indx || step.token == fourcc::Junk) && stream.formatRead &&
        stream.superIndexRoomAt == 0) {
        stream.superIndexRoomAt = step.position;
        stream.superIndexRoomSize = step.size;
    }
    if (step.token != fourcc::Strf || stream.formatRead)
        return;
    if (stream.type == fourcc::Vids && step.size >= 20 &&
        reader.Read(step.position + 8, bytes, 20, end)) {
        stream.coding = Load4(bytes + 16);
        stream.formatRead = true;
    } else if (stream.type == fourcc::Auds && step.size >= 2 &&
               reader.Read(step.position + 8, bytes, 2, end)) {
        stream.coding = LoadLittleEndian<std::uint16_t>(bytes);
        stream.formatRead = true;
        if (step.size >= 14 && reader.Read(step.position + 8, bytes, 14, end))
            stream.blockAlign = LoadLittleEndian<std::uint16_t>(bytes + 12);
    }
}

// Whether the steps walked so far are where the recorder's header list would be.
bool FollowsRecorderShape(const std::vector<Step>& steps, const HeaderLayout& layout) {
    if (steps.size() > std::size(RecorderShape) || layout.streams.size() > 1 ||
        (!layout.streams.empty() && layout.streams[0].type != fourcc::Vids))
        return false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const FourCC expected = RecorderShape[i];
        if (expected != 0 ? steps[i].token != expected
                          : steps[i].token != fourcc::Junk && steps[i].token != fourcc::Indx)
            return false;
    }
    return true;
}

void CheckRecorderShape(CInputBytes& reader, const std::vector<Step>& steps, std::uint64_t end,
                        HeaderLayout& layout) {
    const bool recorderShape = FollowsRecorderShape(steps, layout);
    // Another writer's header list is kept only where it declares its streams with their
    // formats. One zeroed or overwritten in part is no list to keep: the search of the raw
    // bytes decides, as for a recording whose headers were lost.
    layout.othersShape =
        !recorderShape && !layout.streams.empty() &&
        std::all_of(layout.streams.begin(), layout.streams.end(),
                    [](const DeclaredStream& stream) {
                        return stream.formatRead ||
                               (stream.type != fourcc::Vids && stream.type != fourcc::Auds);
                    });
    if (!recorderShape || steps.size() != std::size(RecorderShape))
        return;
    const Step& placeholder = steps[5];
    // The movie data starts with the slot reserved for the first index chunk: still
    // JUNK, or holding an index chunk once the file was repaired.
    std::uint8_t slot[8];
    const std::uint64_t slotAt = layout.moviListAt + ListHeaderSize;
    if (!reader.Read(slotAt, slot, sizeof slot, end))
        return;
    const FourCC slotId = Load4(slot);
    if (slotId != fourcc::Junk && slotId != fourcc::Ix00)
        return;
    layout.recorders = true;
    layout.superIndexAt = placeholder.position;
    layout.slotLength = placeholder.size + 8;
    layout.superIndexWritten = placeholder.token == fourcc::Indx;
    layout.firstFrameSearchFrom =
        slotAt + 8 + PaddedSize(LoadLittleEndian<std::uint32_t>(slot + 4));
    if (layout.firstFrameSearchFrom - slotAt == layout.slotLength)
        layout.movieDataAt = layout.firstFrameSearchFrom;
}

} // namespace

HeaderLayout ReadHeaderLayout(CChunkReader& chunkReader, std::uint64_t inputSize) {
    CInputBytes reader(chunkReader, inputSize);
    HeaderLayout layout;
    std::uint8_t head[12];
    if (!reader.Read(0, head, sizeof head, inputSize))
        return layout;
    layout.riffAvi = Load4(head) == fourcc::Riff && Load4(head + 8) == fourcc::Avi;
    if (!layout.riffAvi)
        return layout;
    const std::uint64_t end = std::min(inputSize, RiffHeaderRegion);
    std::vector<Step> steps;
    std::uint64_t position = 12;
    std::uint64_t streamListEnd = 0;
    for (int step = 0; step < MaxHeaderSteps; ++step) {
        if (!reader.Read(position, head, sizeof head, end)) {
            // Cut off inside a header list: what was walked still tells whose it is.
            const bool headerList = !steps.empty() && steps[0].token == fourcc::Hdrl;
            layout.endsInHeaders = headerList && end == inputSize;
            layout.othersShape = headerList && !FollowsRecorderShape(steps, layout);
            return layout;
        }
        const FourCC id = Load4(head);
        // Movie data where headers should be: not a header list that can be walked.
        if (IsStreamDataId(id))
            return layout;
        const std::uint32_t size = LoadLittleEndian<std::uint32_t>(head + 4);
        if (!IsChunkId(id)) {
            const std::uint64_t behind = head[0] == 0 ? PastZeroSlack(reader, position, end) : 0;
            if (behind == 0)
                return layout;
            position = behind;
            continue;
        }
        if (id == fourcc::List) {
            const FourCC type = Load4(head + 8);
            steps.push_back({type, position, size, true});
            if (type == fourcc::Movi) {
                layout.walked = true;
                layout.moviListAt = position;
                CheckRecorderShape(reader, steps, end, layout);
                if (layout.othersShape)
                    layout.unsizedLists = SizesOfUnsizedLists(steps);
                return layout;
            }
            // The lists that hold the headers are entered whatever size they claim.
            if (type == fourcc::Hdrl || type == fourcc::Strl || type == fourcc::Odml) {
                // A recorder that was cut off left its list sizes at 0: its stream list
                // then reaches to the next list.
                streamListEnd = type != fourcc::Strl ? 0
                                : size >= 4          ? position + 8 + std::uint64_t{size}
                                                     : std::numeric_limits<std::uint64_t>::max();
                position += 12;
                continue;
            }
        } else {
            steps.push_back({id, position, size});
            NoteStreamChunk(reader, steps.back(), end, position < streamListEnd, layout);
        }
        position += 8 + PaddedSize(size);
    }
    return layout;
}

namespace {

struct RiffList {
    std::uint64_t start;
    std::uint64_t end;
};

// The RIFF lists of the file, if they follow one another to its end.
bool ReadRiffChain(CInputBytes& reader, std::uint64_t inputSize, std::vector<RiffList>& lists) {
    std::uint64_t position = 0;
    std::uint8_t head[12];
    while (position < inputSize) {
        if (lists.size() == MaxRiffLists || !reader.Read(position, head, sizeof head, inputSize))
            return false;
        const FourCC form = Load4(head + 8);
        const std::uint32_t size = LoadLittleEndian<std::uint32_t>(head + 4);
        if (Load4(head) != fourcc::Riff || form != (lists.empty() ? fourcc::Avi : fourcc::Avix) ||
            size < 4 || std::uint64_t{size} + 8 > inputSize - position)
            return false;
        lists.push_back({position, position + 8 + size});
        // A writer that leaves out the pad byte of an odd size ends the file one byte early.
        position = std::min(inputSize, position + 8 + PaddedSize(size));
    }
    return !lists.empty();
}

// The end of the movi list that starts at `at`, if it fits in `list`.
bool MoviEnd(CInputBytes& reader, std::uint64_t at, const RiffList& list, std::uint64_t& end) {
    std::uint8_t head[12];
    if (!reader.Read(at, head, sizeof head, list.end) || Load4(head) != fourcc::List ||
        Load4(head + 8) != fourcc::Movi)
        return false;
    const std::uint32_t size = LoadLittleEndian<std::uint32_t>(head + 4);
    if (size < 4 || std::uint64_t{size} + 8 > list.end - at)
        return false;
    end = at + 8 + size;
    return true;
}

// Whether only index chunks and padding lie from `from` to `moviEnd`.
bool NothingUnindexedBehind(CInputBytes& reader, std::uint64_t from, std::uint64_t moviEnd) {
    std::uint8_t head[8];
    for (int chunk = 0; chunk < MaxChunksBehindIndexed && from < moviEnd; ++chunk) {
        if (!reader.Read(from, head, sizeof head, moviEnd) || !IsIndexChunkOrPadding(Load4(head)))
            return false;
        from += 8 + PaddedSize(LoadLittleEndian<std::uint32_t>(head + 4));
    }
    return from == moviEnd;
}

// The end of the chunk of `id`'s stream that an index lists at `position`, if it is there.
// Only the stream is compared: an index chunk names one id for all of its stream's chunks,
// "00db" say for key and delta frames alike.
bool ListedChunkEnd(CInputBytes& reader, std::uint64_t position, FourCC id, std::uint64_t end,
                    std::uint64_t& chunkEnd) {
    std::uint8_t head[8];
    const FourCC found = reader.Read(position, head, sizeof head, end) ? Load4(head) : 0;
    if (!IsStreamDataId(found) || (found & 0xFFFFu) != (id & 0xFFFFu))
        return false;
    chunkEnd = position + 8 + PaddedSize(LoadLittleEndian<std::uint32_t>(head + 4));
    return chunkEnd <= end;
}

// The recorder's super index: every RIFF list holds an index chunk it lists, and behind
// the last frame of the last one only indexes follow.
bool SuperIndexAccountsForAll(CInputBytes& reader, const HeaderLayout& layout,
                              const std::vector<RiffList>& lists,
                              const std::vector<std::uint64_t>& moviEnds) {
    std::uint8_t header[IndexChunkHeaderSize];
    if (!reader.Read(layout.superIndexAt, header, sizeof header, lists[0].end))
        return false;
    const std::uint32_t entries = LoadLittleEndian<std::uint32_t>(header + 12);
    if (entries == 0 || std::uint64_t{entries} * SuperIndexEntrySize + IndexHeaderSize >
                            LoadLittleEndian<std::uint32_t>(header + 4))
        return false;
    std::vector<bool> covered(lists.size(), false);
    std::uint64_t lastIndexChunk = 0;
    std::size_t lastList = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint8_t entry[SuperIndexEntrySize];
        if (!reader.Read(layout.superIndexAt + sizeof header + std::uint64_t{i} * sizeof entry,
                    entry, sizeof entry, lists[0].end))
            return false;
        const std::uint64_t at = LoadLittleEndian<std::uint64_t>(entry);
        const auto list = std::find_if(lists.begin(), lists.end(), [at](const RiffList& riff) {
            return at >= riff.start && at < riff.end;
        });
        if (list == lists.end())
            return false;
        covered[static_cast<std::size_t>(list - lists.begin())] = true;
        lastIndexChunk = at;
        lastList = static_cast<std::size_t>(list - lists.begin());
    }
    if (std::find(covered.begin(), covered.end(), false) != covered.end())
        return false;
    // The last frame the last index chunk lists.
    std::uint8_t chunk[IndexChunkHeaderSize];
    if (!reader.Read(lastIndexChunk, chunk, sizeof chunk, moviEnds[lastList]) ||
        !IsIndexChunkId(Load4(chunk)))
        return false;
    const std::uint32_t used = LoadLittleEndian<std::uint32_t>(chunk + 12);
    const FourCC frameId = Load4(chunk + 16);
    const std::uint64_t base = LoadLittleEndian<std::uint64_t>(chunk + 20);
    if (used == 0 || std::uint64_t{used} * 8 + IndexHeaderSize > LoadLittleEndian<std::uint32_t>(chunk + 4))
        return false;
    std::uint8_t last[8];
    if (!reader.Read(lastIndexChunk + sizeof chunk + std::uint64_t{used - 1} * 8, last,
                sizeof last, moviEnds[lastList]))
        return false;
    const std::uint64_t frameAt = base + LoadLittleEndian<std::uint32_t>(last) - 8;
    std::uint64_t frameEnd = 0;
    return ListedChunkEnd(reader, frameAt, frameId, moviEnds[lastList], frameEnd) &&
           NothingUnindexedBehind(reader, std::max(frameEnd, lastIndexChunk), moviEnds[lastList]);
}

// A legacy index behind the movi list of a file of one RIFF list: its last entry names
// the last chunk of the movie data, give or take indexes and padding behind it.
bool LegacyIndexAccountsForAll(CInputBytes& reader, const HeaderLayout& layout,
                               const RiffList& list, std::uint64_t moviEnd) {
    std::uint64_t position = moviEnd;
    std::uint8_t head[8];
    while (position < list.end) {
        if (!reader.Read(position, head, sizeof head, list.end))
            return false;
        const std::uint32_t size = LoadLittleEndian<std::uint32_t>(head + 4);
        if (Load4(head) == fourcc::Idx1) {
            if (size < Avi1IndexEntrySize || std::uint64_t{size} + 8 > list.end - position)
                return false;
            std::uint8_t entry[Avi1IndexEntrySize];
            const std::uint64_t lastEntry = position + 8 + (size / Avi1IndexEntrySize - 1) * Avi1IndexEntrySize;
            if (!reader.Read(lastEntry, entry, sizeof entry, list.end))
                return false;
            // Offsets count from the movi list's type, or from the start of the file.
            const std::uint64_t offset = LoadLittleEndian<std::uint32_t>(entry + 8);
            const std::uint64_t moviType = layout.moviListAt + 8;
            std::uint64_t chunkEnd = 0;
            for (const std::uint64_t at : {moviType + offset, offset}) {
                if (ListedChunkEnd(reader, at, Load4(entry), moviEnd, chunkEnd))
                    return NothingUnindexedBehind(reader, chunkEnd, moviEnd);
            }
            return false;
        }
        position += 8 + PaddedSize(size);
    }
    return false;
}

} // namespace

bool AccountsForAllItsData(CChunkReader& chunkReader, std::uint64_t inputSize,
                           const HeaderLayout& layout) {
    CInputBytes reader(chunkReader, inputSize);
    if (!layout.riffAvi || !layout.walked)
        return false;
    std::vector<RiffList> lists;
    if (!ReadRiffChain(reader, inputSize, lists))
        return false;
    std::vector<std::uint64_t> moviEnds(lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::uint64_t moviAt = i == 0 ? layout.moviListAt : lists[i].start + 12;
        if (!MoviEnd(reader, moviAt, lists[i], moviEnds[i]))
            return false;
    }
    if (layout.recorders && layout.superIndexWritten)
        return SuperIndexAccountsForAll(reader, layout, lists, moviEnds);
    if (lists.size() == 1)
        return LegacyIndexAccountsForAll(reader, layout, lists[0], moviEnds[0]);
    // Several RIFF lists: each stream must carry the super index that reaches past the
    // first one.
    return !layout.streams.empty() &&
           std::all_of(layout.streams.begin(), layout.streams.end(),
                       [](const DeclaredStream& stream) { return stream.hasSuperIndex; });
}
