#include "tools/recording_writer/recording_writer.h"

#include <algorithm>

namespace {

RecorderLayout LayoutOf(const RecordingFormat& format) {
    return {.indexChunkLength = format.indexChunkLength,
            .framesPerIndexChunk = format.framesPerIndexChunk,
            .handler = format.codec,
            .compression = format.codec,
            .width = format.width,
            .height = format.height,
            .bitCount = format.bitCount,
            .imageSize =
                static_cast<std::uint32_t>(format.width * format.height * (format.bitCount / 8)),
            .colourTableLength = 0};
}

} // namespace

std::uint32_t IndexChunkLengthFor(std::uint64_t frames, std::uint32_t framesPerIndexChunk) {
    const std::uint64_t chunks = frames / framesPerIndexChunk + 2;
    const std::uint64_t length =
        std::max<std::uint64_t>(32 + 8 * std::uint64_t{framesPerIndexChunk}, 32 + 16 * chunks);
    return static_cast<std::uint32_t>(length);
}

RecordingWriter::RecordingWriter(const std::filesystem::path& path, const RecordingFormat& format)
    : file(path), recorder(file, LayoutOf(format)) {}
