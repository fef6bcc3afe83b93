#include "engine/other_writer_scan.h"

#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"

#include <algorithm>
#include <limits>

using namespace AVIFormat;

namespace {

constexpr FourCC RecList = MakeFourCC("rec ");
constexpr std::uint64_t ListHeaderSize = 12;
// Headers are read a block at a time: movie data of small chunks would otherwise cost a
// read for every one.
constexpr std::uint64_t BlockSize = std::uint64_t{1} << 20;
constexpr std::uint64_t ReportEvery = std::uint64_t{1} << 20;

// The first 12 bytes at a position, from the block that holds them.
class CHeaderBlocks {
public:
    CHeaderBlocks(CChunkReader& chunkReader, std::uint64_t inputSize)
        : reader(chunkReader), end(inputSize) {}

    bool Read(std::uint64_t position, std::uint8_t* bytes, std::uint64_t count) {
        if (position > end || count > end - position)
            return false;
        if (position < start || position + count > start + block.size()) {
            start = position;
            block.resize(static_cast<std::size_t>(std::min(BlockSize, end - position)));
            if (!reader.ReadBytesAt(position, block.data(), block.size()))
                return false;
        }
        std::copy_n(block.data() + (position - start), count, bytes);
        return true;
    }

private:
    CChunkReader& reader;
    std::uint64_t end;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> block;
};

} // namespace

int StreamNumber(FourCC id) noexcept {
    if (!IsStreamDataId(id))
        return -1;
    return (FourCCChar(id, 0) - '0') * 10 + (FourCCChar(id, 1) - '0');
}

OtherWriterData WalkOtherWriterData(CChunkReader& reader, const HeaderLayout& layout,
                                    std::uint64_t inputSize, CScanProgress& progress) {
    OtherWriterData data;
    CHeaderBlocks headers(reader, inputSize);
    std::uint64_t position = layout.moviListAt + ListHeaderSize;
    std::uint64_t nextReport = position + ReportEvery;
    data.dataEnd = position;
    std::uint8_t head[ListHeaderSize];
    while (headers.Read(position, head, ChunkHeaderSize)) {
        const auto id = LoadLittleEndian<FourCC>(head);
        const auto size = LoadLittleEndian<std::uint32_t>(head + 4);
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
        if (id == fourcc::List && headers.Read(position, head, ListHeaderSize) &&
            LoadLittleEndian<FourCC>(head + 8) == RecList) {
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
