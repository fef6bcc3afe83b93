#include "engine/other_writer_scan.h"

#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"
#include "engine/chunk_headers.h"

#include <algorithm>
#include <limits>

using namespace AVIFormat;

namespace {

constexpr FourCC RecList = MakeFourCC("rec ");
constexpr std::uint64_t ListHeaderSize = 12;
constexpr std::uint64_t ReportEvery = std::uint64_t{1} << 20;

} // namespace

int StreamNumber(FourCC id) noexcept {
    if (!IsStreamDataId(id))
        return -1;
    return (FourCCChar(id, 0) - '0') * 10 + (FourCCChar(id, 1) - '0');
}

OtherWriterData WalkOtherWriterData(CChunkReader& reader, const HeaderLayout& layout,
                                    std::uint64_t inputSize, CScanProgress& progress) {
    OtherWriterData data;
    CChunkHeaders headers(reader);
    std::uint64_t position = layout.moviListAt + ListHeaderSize;
    std::uint64_t nextReport = position + ReportEvery;
    data.dataEnd = position;
    FourCC id = 0;
    std::uint32_t size = 0;
    while (headers.ReadAt(position, id, size)) {
        const std::uint64_t next = position + ChunkHeaderSize + PaddedSize(size);
        if (!IsChunkId(id)) {
            // Zeros a writer preallocated end the data as a cut does; anything else is
            // damage behind which the source may still hold data.
            data.dataDropped = id != 0 || size != 0;
            break;
        }
        if (id == fourcc::Riff) {
            // A further RIFF list: the file is laid out past one list.
            data.outcome = OtherWriterData::Outcome::Unsupported;
            return data;
        }
        // The legacy index of a file that was closed and then cut: the data ends here.
        if (id == fourcc::Idx1)
            break;
        std::uint8_t type[4];
        if (id == fourcc::List && reader.ReadBytesAt(position + ChunkHeaderSize, type, 4) &&
            LoadLittleEndian<FourCC>(type) == RecList) {
            position += ListHeaderSize;
            continue;
        }
        // The chunk the writer was writing when it stopped. A writer that leaves out the
        // pad byte of the last chunk ends the file one byte early.
        if (position + ChunkHeaderSize + size > inputSize)
            break;
        if (const int stream = StreamNumber(id); stream >= 0) {
            data.chunks.push_back({id, position, size});
            if (static_cast<std::size_t>(stream) >= layout.streams.size())
                data.undeclaredStreams = true;
        }
        position = std::min(next, inputSize);
        data.dataEnd = position;
        if (position >= nextReport) {
            nextReport = position + ReportEvery;
            if (progress.Reached(position)) {
                data.outcome = OtherWriterData::Outcome::Cancelled;
                return data;
            }
        }
    }
    // One RIFF list holds at most 4 GiB, the legacy index with it.
    const std::uint64_t indexBytes =
        ChunkHeaderSize + std::uint64_t{Avi1IndexEntrySize} * data.chunks.size();
    if (data.dataEnd + indexBytes - ChunkHeaderSize > std::numeric_limits<std::uint32_t>::max())
        data.outcome = OtherWriterData::Outcome::Unsupported;
    return data;
}
