#include "engine/footing_search.h"

#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"

#include <algorithm>

using namespace AVIFormat;

namespace {

// Most damage is passed within a few bytes, so a search starts with a small block and
// doubles it as it goes on: a file with many small damaged places is read about once, and a
// long run of damage in blocks of 1 MiB.
constexpr std::uint64_t FirstBlockSize = 512;
constexpr std::uint64_t LargestBlockSize = std::uint64_t{1} << 20;
// What a block reads beyond its own length: a chunk header and an index header, so that a
// candidate near its border is seen whole.
constexpr std::uint64_t BlockOverlap = IndexChunkHeaderSize;
// What a frame behind damage may exceed four times the largest frame before it by: a key
// frame of a new scene may be larger than any before.
constexpr std::uint64_t PlausibleMargin = 64 * 1024;
// Headers in a row that make a footing where nothing else vouches for it.
constexpr int ChainLength = 3;

bool IsIdCharacter(std::uint8_t c) noexcept {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
}

void ReadAt(std::istream& input, std::uint64_t position, std::uint8_t* buffer,
            std::uint64_t count) {
    input.clear();
    input.seekg(static_cast<std::streamoff>(position));
    input.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    if (!input.good())
        ThrowReadFault(input);
}

class CFootingSearch {
public:
    CFootingSearch(std::istream& stream, const FootingQuery& footingQuery,
                   const CRecordingIds& recordingIds)
        : input(stream), query(footingQuery), ids(recordingIds) {}

    Footing Run(CScanProgress& progress) {
        Footing footing;
        std::uint64_t blockSize = FirstBlockSize;
        // Progress and the poll come after every MiB searched, however the blocks grow.
        std::uint64_t nextReport = query.from + LargestBlockSize;
        for (std::uint64_t position = query.from; position + ChunkHeaderSize <= query.end;) {
            const std::uint64_t length = std::min(blockSize + BlockOverlap, query.end - position);
            block.resize(length);
            ReadAt(input, position, block.data(), length);
            blockStart = position;
            for (std::uint64_t k = 0; k + ChunkHeaderSize <= length && k < blockSize; k += 2) {
                const std::uint8_t* header = block.data() + k;
                // Zeros and most payload bytes end the look here.
                if (!IsIdCharacter(header[0]))
                    continue;
                if (IsFooting(position + k)) {
                    footing.result = SearchResult::Found;
                    footing.position = position + k;
                    input.clear();
                    return footing;
                }
                if (!footing.completeFrameSeen && position + k >= query.droppedFrom &&
                    header[2] == 'd' && IsCompleteFrame(header, position + k))
                    footing.completeFrameSeen = true;
            }
            position += blockSize;
            blockSize = std::min(2 * blockSize, LargestBlockSize);
            if (position < nextReport || position + ChunkHeaderSize > query.end)
                continue;
            nextReport = position + LargestBlockSize;
            if (progress.Reached(position)) {
                footing.result = SearchResult::Cancelled;
                break;
            }
        }
        input.clear();
        return footing;
    }

private:
    // The header at `position`, from the block where it holds it; false when the file
    // ends inside it. The candidates of one block point their chains into it or into the
    // MiB behind it, which is read once for all of them: a tail of headers planted with
    // sizes that leave the block would otherwise cost a read for every one.
    bool HeaderAt(std::uint64_t position, std::uint8_t* bytes, std::uint64_t count) {
        if (position > query.end || query.end - position < count)
            return false;
        if (CopyFrom(block, blockStart, position, bytes, count))
            return true;
        const std::uint64_t blockEnd = blockStart + block.size();
        if (position >= blockEnd && position - blockEnd < LargestBlockSize) {
            if (aheadStart != blockEnd || ahead.empty()) {
                ahead.resize(static_cast<std::size_t>(
                    std::min(LargestBlockSize + BlockOverlap, query.end - blockEnd)));
                ReadAt(input, blockEnd, ahead.data(), ahead.size());
                aheadStart = blockEnd;
            }
            if (CopyFrom(ahead, aheadStart, position, bytes, count))
                return true;
        }
        ReadAt(input, position, bytes, count);
        return true;
    }

    static bool CopyFrom(const std::vector<std::uint8_t>& from, std::uint64_t start,
                         std::uint64_t position, std::uint8_t* bytes, std::uint64_t count) {
        if (position < start || position - start + count > from.size())
            return false;
        std::copy_n(from.data() + (position - start), count, bytes);
        return true;
    }

    // An index chunk of the recording's length whose header describes one: its entries are
    // the recorder's word on the frames before it, and random bytes pass this seldom.
    bool IsIntactIndexChunk(std::uint64_t position, std::uint32_t size) {
        std::uint8_t bytes[IndexChunkHeaderSize];
        if (query.indexChunkLength == 0 ||
            std::uint64_t{size} + ChunkHeaderSize != query.indexChunkLength ||
            size < IndexHeaderSize || !HeaderAt(position, bytes, sizeof bytes))
            return false;
        IndexHeader header;
        LoadIndexHeader(bytes + ChunkHeaderSize, header);
        return header.longsPerEntry == 2 && header.indexType == IndexOfChunks && !header.is2Field &&
               IsVideoFrameId(header.chunkId) &&
               header.entriesInUse <= (size - IndexHeaderSize) / 8;
    }

    // Near the end of the file a chain is cut short. It still counts where it is three
    // headers that check out, the last one cut by the end of the file, or where its last
    // chunk ends exactly at the end of the file: two headers in a payload, the second
    // claiming more than is left, are what bytes planted or left there most often make.
    bool IsFooting(std::uint64_t candidate) {
        std::uint64_t at = candidate;
        for (int link = 0; link < ChainLength; ++link) {
            std::uint8_t header[ChunkHeaderSize];
            // The file ends inside this header: a cut behind complete chunks.
            if (!HeaderAt(at, header, sizeof header))
                return link == ChainLength - 1;
            const auto id = LoadLittleEndian<FourCC>(header);
            const auto size = LoadLittleEndian<std::uint32_t>(header + 4);
            if (!ids.Knows(id) || (IsVideoFrameId(id) && !PlausibleFrameSize(size)))
                return false;
            const std::uint64_t next = at + ChunkHeaderSize + PaddedSize(size);
            // Running past the end is where a cut recording ends, but only behind
            // complete chunks: a candidate must have a size that fits.
            if (next > query.end)
                return link == ChainLength - 1;
            if (IsIndexChunkId(id)) {
                if (IsIntactIndexChunk(at, size))
                    return true;
                if (query.indexChunkLength != 0 &&
                    ChunkHeaderSize + PaddedSize(size) != query.indexChunkLength)
                    return false;
            }
            if (next == query.end)
                return true;
            at = next;
        }
        return true;
    }

    // A frame of a size this recording's frames have: empty or tiny ones only where the
    // walk met such, nothing far beyond the largest. Bytes of a payload or an index chunk
    // that pass for a header mostly claim sizes of 0 or of many megabytes.
    bool PlausibleFrameSize(std::uint32_t size) const noexcept {
        if (query.largestFrame == 0)
            return true;
        return size >= query.smallestFrame / 2 &&
               std::uint64_t{size} <= 4 * std::uint64_t{query.largestFrame} + PlausibleMargin;
    }

    // Whether a frame at `headerAt` is followed by something that looks like the next
    // chunk header, or ends exactly where the file does: bytes in a frame's payload
    // rarely pass both tests. Weaker than a footing, this only decides whether a cut
    // drops data that the source still holds.
    bool IsCompleteFrame(const std::uint8_t* header, std::uint64_t headerAt) {
        if (!IsNumberedFrameId(LoadLittleEndian<FourCC>(header)))
            return false;
        const std::uint32_t size = LoadLittleEndian<std::uint32_t>(header + 4);
        const std::uint64_t next = headerAt + ChunkHeaderSize + PaddedSize(size);
        if (next > query.end)
            return false;
        if (next == query.end)
            return true;
        std::uint8_t id[4];
        if (!HeaderAt(next, id, sizeof id))
            return false;
        return IsChunkId(LoadLittleEndian<FourCC>(id));
    }

    std::istream& input;
    const FootingQuery& query;
    const CRecordingIds& ids;
    std::vector<std::uint8_t> block;
    std::uint64_t blockStart = 0;
    std::vector<std::uint8_t> ahead;
    std::uint64_t aheadStart = 0;
};

} // namespace

void CRecordingIds::Note(FourCC id) {
    if (noted.size() < MaxNoted && std::find(noted.begin(), noted.end(), id) == noted.end())
        noted.push_back(id);
}

bool CRecordingIds::Knows(FourCC id) const noexcept {
    const auto c = [id](int i) { return static_cast<std::uint8_t>(FourCCChar(id, i)); };
    // Most bytes a search passes fail here.
    if (!IsIdCharacter(c(0)))
        return false;
    // Frames of streams the walk never met are no evidence: a damaged id looks like one
    // as easily as like anything else.
    if (IsOwnFrameId(id))
        return true;
    if (IsIndexChunkId(id) && IsDigit(c(2)) && IsDigit(c(3)))
        return true;
    return std::find(noted.begin(), noted.end(), id) != noted.end();
}

bool IsChunkId(FourCC id) noexcept {
    for (int i = 0; i < 4; ++i) {
        if (!IsIdCharacter(static_cast<std::uint8_t>(FourCCChar(id, i))))
            return false;
    }
    return FourCCChar(id, 0) != ' ';
}

bool CScanProgress::Reached(std::uint64_t position) {
    if (client == nullptr)
        return false;
    furthest = std::max(furthest, position);
    client->ReportProgress(static_cast<double>(furthest) / static_cast<double>(size) * 50.0);
    return client->IsCancelRequested();
}

Footing FindFooting(std::istream& input, const FootingQuery& query, const CRecordingIds& ids,
                    CScanProgress& progress) {
    return CFootingSearch(input, query, ids).Run(progress);
}
