#include "engine/other_writer_scan.h"

#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"
#include "engine/chunk_headers.h"
#include "engine/picture_coding.h"

#include <algorithm>

using namespace AVIFormat;

namespace {

constexpr FourCC RecList = MakeFourCC("rec ");
constexpr std::uint64_t ReportEvery = std::uint64_t{1} << 20;

} // namespace

int StreamNumber(FourCC id) noexcept {
    if (!IsStreamDataId(id))
        return -1;
    return (FourCCChar(id, 0) - '0') * 10 + (FourCCChar(id, 1) - '0');
}

namespace {

// Whether a RIFF list of form "AVIX" with a movi list at once behind its header starts at
// `position`: the further lists of a writer that splits a file as it grows.
bool StartsFurtherList(CChunkReader& reader, std::uint64_t position) {
    // "AVIX", then the movi list's header: "LIST", its size, "movi".
    std::uint8_t head[16];
    return reader.ReadBytesAt(position + ChunkHeaderSize, head, sizeof head) &&
           LoadLittleEndian<FourCC>(head) == fourcc::Avix &&
           LoadLittleEndian<FourCC>(head + 4) == fourcc::List &&
           LoadLittleEndian<FourCC>(head + 12) == fourcc::Movi;
}

// Looks behind damage at `at` for the next chunk header a chain of chunks of this file
// checks out from. Found, the stretch up to it is noted and the walk goes on from there;
// else the data ends at `at`, and whether complete frames lie behind is noted.
class CDamagePass {
public:
    CDamagePass(CChunkReader& chunkReader, std::uint64_t size, CScanProgress& scanProgress)
        : reader(chunkReader), inputSize(size), progress(scanProgress) {
        // What a writer puts between the lists of a file past one RIFF list, so that a
        // footing in front of a list's end is seen as one.
        for (const FourCC id : {fourcc::Idx1, fourcc::Riff, fourcc::List, fourcc::Junk})
            ids.Note(id);
    }

    void NoteChunk(FourCC id, std::uint32_t size) {
        ids.Note(id);
        if (!IsNumberedFrameId(id))
            return;
        smallestFrame = largestFrame == 0 ? size : std::min(smallestFrame, size);
        largestFrame = std::max(largestFrame, size);
    }

    SearchResult Pass(std::uint64_t at, OtherWriterData& data, std::uint64_t& position) {
        FootingQuery query;
        query.from = at + ChunkHeaderSize;
        query.end = inputSize;
        query.droppedFrom = at;
        query.smallestFrame = smallestFrame;
        query.largestFrame = largestFrame;
        if (query.from + ChunkHeaderSize > inputSize)
            return SearchResult::NotFound;
        const Footing footing = FindFooting(reader.Stream(), query, ids, progress);
        reader.ClearState();
        if (footing.result == SearchResult::Found) {
            data.damage.push_back({at, footing.position - at});
            position = footing.position;
        }
        data.dataDropped = data.dataDropped || footing.completeFrameSeen;
        return footing.result;
    }

private:
    CChunkReader& reader;
    std::uint64_t inputSize;
    CScanProgress& progress;
    CRecordingIds ids;
    std::uint32_t smallestFrame = 0;
    std::uint32_t largestFrame = 0;
};

// [stream]: the coding of each declared video stream whose frames' first bytes tell key
// frames from delta frames; Unknown for every other stream.
std::vector<PictureCoding> CodingsToRead(const std::vector<DeclaredStream>& streams) {
    std::vector<PictureCoding> codings;
    for (const DeclaredStream& stream : streams) {
        const PictureCoding coding = PictureCodingOf(stream.coding);
        codings.push_back(stream.type == fourcc::Vids && stream.formatRead &&
                                  MixesKeyAndDeltaFrames(coding)
                              ? coding
                              : PictureCoding::Unknown);
    }
    return codings;
}

// An empty last list, cut right behind its headers, adds nothing: the data ends with the
// list before it, which its writer closed.
void DropEmptyLastList(OtherWriterData& data) {
    if (data.lists.size() < 2 || data.lists.back().endChunk != data.lists.back().firstChunk)
        return;
    data.dataEnd = data.lists.back().riffAt;
    data.lists.pop_back();
    data.lastClosed = true;
}

} // namespace

OtherWriterData WalkOtherWriterData(CChunkReader& reader, const HeaderLayout& layout,
                                    std::uint64_t inputSize, CScanProgress& progress,
                                    IMovieDataCopy& copy) {
    OtherWriterData data;
    CChunkHeaders headers(reader);
    std::uint64_t position = layout.moviListAt + ListHeaderSize;
    std::uint64_t nextReport = position + ReportEvery;
    std::uint64_t queued = 0;
    data.dataEnd = position;
    data.lists.push_back({0, layout.moviListAt, 0, 0, 0, {}});
    FourCC id = 0;
    std::uint32_t size = 0;
    CDamagePass damage(reader, inputSize, progress);
    const std::vector<PictureCoding> codings = CodingsToRead(layout.streams);
    // Past damage at `at`, or the end of the data there: whether the walk goes on.
    const auto passed = [&](std::uint64_t at) {
        const SearchResult result = damage.Pass(at, data, position);
        if (result == SearchResult::Cancelled)
            data.outcome = OtherWriterData::Outcome::Cancelled;
        return result == SearchResult::Found;
    };
    while (headers.ReadAt(position, id, size)) {
        const std::uint64_t next = position + ChunkHeaderSize + PaddedSize(size);
        if (!IsChunkId(id)) {
            if (passed(position))
                continue;
            // Zeros a writer preallocated end the data as a cut does; anything else is
            // damage behind which the source may still hold data.
            data.dataDropped = data.dataDropped || id != 0 || size != 0;
            break;
        }
        damage.NoteChunk(id, size);
        if (id == fourcc::Riff) {
            // Cut inside the headers of a further list: the list before it was closed.
            if (position + 2 * ListHeaderSize > inputSize) {
                data.lists.back().endChunk = data.chunks.size();
                if (data.lists.back().moviEnd == 0)
                    data.lists.back().moviEnd = position;
                data.lists.push_back({position, position + ListHeaderSize, 0, data.chunks.size(),
                                      data.chunks.size(), {}});
                break;
            }
            if (!StartsFurtherList(reader, position)) {
                if (passed(position))
                    continue;
                data.dataDropped = true;
                break;
            }
            data.lists.back().endChunk = data.chunks.size();
            if (data.lists.back().moviEnd == 0)
                data.lists.back().moviEnd = position;
            data.lists.push_back({position, position + ListHeaderSize, 0, data.chunks.size(),
                                  data.chunks.size(), {}});
            position += 2 * ListHeaderSize;
            continue;
        }
        // The legacy index ends the first list's data. A writer that splits its files
        // starts the next list behind it; anywhere else this is a file that was closed and
        // then cut, whose data ends here.
        if (id == fourcc::Idx1) {
            FourCC behind = 0;
            std::uint32_t behindSize = 0;
            if (next < inputSize && headers.ReadAt(next, behind, behindSize) &&
                behind == fourcc::Riff) {
                data.lists.back().moviEnd = position;
                position = next;
                continue;
            }
            break;
        }
        std::uint8_t type[4];
        if (id == fourcc::List && reader.ReadBytesAt(position + ChunkHeaderSize, type, 4) &&
            LoadLittleEndian<FourCC>(type) == RecList) {
            data.recLists = true;
            position += ListHeaderSize;
            continue;
        }
        // The chunk the writer was writing when it stopped, unless chunks follow behind
        // it: then damage changed its size. A writer that leaves out the pad byte of the
        // last chunk ends the file one byte early.
        if (position + ChunkHeaderSize + size > inputSize) {
            if (passed(position))
                continue;
            break;
        }
        if (IsIndexChunkId(id)) {
            data.lists.back().indexChunks.push_back({id, position, size});
        } else if (const int stream = StreamNumber(id); stream >= 0) {
            data.chunks.push_back({id, position, size});
            const auto number = static_cast<std::size_t>(stream);
            if (number >= layout.streams.size())
                data.undeclaredStreams = true;
            else if (codings[number] != PictureCoding::Unknown &&
                     StartsKeyPicture(codings[number], size, [&](std::uint32_t length) {
                         return headers.Peek(position + ChunkHeaderSize, length);
                     }))
                data.keyFrames.push_back(position);
        }
        position = std::min(next, inputSize);
        data.dataEnd = position;
        if (position >= nextReport) {
            nextReport = position + ReportEvery;
            copy.Queue(queued, data.dataEnd);
            queued = data.dataEnd;
            if (progress.Reached(position)) {
                data.outcome = OtherWriterData::Outcome::Cancelled;
                return data;
            }
        }
    }
    if (data.outcome == OtherWriterData::Outcome::Cancelled)
        return data;
    copy.Queue(queued, data.dataEnd);
    copy.CloseQueue();
    data.lists.back().endChunk = data.chunks.size();
    DropEmptyLastList(data);
    return data;
}
