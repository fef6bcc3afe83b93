#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/little_endian.h"
#include "engine/clip_mender.h"

#include <algorithm>

using namespace AVIFormat;

namespace {

constexpr std::uint64_t SearchBlockSize = std::uint64_t{1} << 20;
constexpr std::uint64_t ChunkHeaderSize = 8;

bool IsIdCharacter(std::uint8_t c) noexcept {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
}

// A frame of some stream: two digits, then "db" or "dc".
bool IsFrameHeaderId(const std::uint8_t* id) noexcept {
    return IsDigit(id[0]) && IsDigit(id[1]) && id[2] == 'd' && (id[3] == 'b' || id[3] == 'c');
}

void ReadAt(std::istream& input, std::uint64_t position, std::uint8_t* buffer,
            std::uint64_t count) {
    input.seekg(static_cast<std::streamoff>(position));
    input.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    if (!input.good())
        ThrowReadFault(input);
}

// Whether a complete frame at `headerAt` is followed by something that looks like the
// next chunk header, or ends exactly where the file does: bytes in a frame's payload
// rarely pass both tests.
bool IsCompleteFrame(std::istream& input, const std::uint8_t* header, std::uint64_t headerAt,
                     std::uint64_t end) {
    if (!IsFrameHeaderId(header))
        return false;
    const std::uint32_t size = LoadLittleEndian<std::uint32_t>(header + 4);
    const std::uint64_t next = headerAt + ChunkHeaderSize + size + (size & 1u);
    if (next > end)
        return false;
    if (next == end)
        return true;
    if (end - next < 4)
        return false;
    std::uint8_t id[4];
    ReadAt(input, next, id, sizeof id);
    return std::all_of(id, id + 4, IsIdCharacter) && id[0] != ' ';
}

} // namespace

// A cut drops one chunk, the one the recorder was writing. Damage (a size field that
// runs past the end, a chunk that claims too much) drops everything behind it as well:
// then complete frames still lie in the dropped part, at even distances from where the
// walk stopped, and the source holds more than its repaired copy.
RepairResult CClipMender::InspectDroppedData(IClipMenderClient* client) {
    recoverableDataDropped = false;
    const std::uint64_t end = inputSize;
    std::istream& input = reader->Stream();
    input.clear();
    std::vector<std::uint8_t> block;
    // The chunk at dataEnd is the one the walk could not use: a frame can only begin
    // behind its header.
    for (std::uint64_t position = dataEnd + 2; position + ChunkHeaderSize <= end;) {
        // Each block reaches one header into the next, so a header across the border is
        // seen whole.
        const std::uint64_t length = std::min(SearchBlockSize + ChunkHeaderSize, end - position);
        block.resize(length);
        ReadAt(input, position, block.data(), length);
        for (std::uint64_t k = 0; k + ChunkHeaderSize <= length && k < SearchBlockSize; k += 2) {
            if (block[k + 2] == 'd' &&
                IsCompleteFrame(input, block.data() + k, position + k, end)) {
                recoverableDataDropped = true;
                input.clear();
                return RepairResult::Repaired;
            }
        }
        position += SearchBlockSize;
        if (client != nullptr && position + ChunkHeaderSize <= end) {
            client->ReportProgress(static_cast<double>(position) / static_cast<double>(end) * 50.0);
            if (client->IsCancelRequested())
                return RepairResult::Cancelled;
        }
    }
    input.clear();
    return RepairResult::Repaired;
}
