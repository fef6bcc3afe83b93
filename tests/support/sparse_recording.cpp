#include "tests/support/sparse_recording.h"

#include "tools/recording_writer/file_sink.h"

namespace test_support {

std::vector<std::uint32_t> SameSizes(std::size_t count, std::uint32_t size) {
    return std::vector<std::uint32_t>(count, size);
}

WrittenRecording WriteSparseRecording(const std::filesystem::path& path,
                                      const SparseRecording& spec) {
    FileSink file(path);
    RecorderLayoutWriter recorder(file, spec.layout, RecorderLayoutWriter::Positions::Keep);
    for (std::size_t frame = 0; frame < spec.frameSizes.size(); ++frame)
        recorder.AddFrame(file, frame % 10 == 0, nullptr, spec.frameSizes[frame]);

    WrittenRecording written;
    written.size = file.Position() - spec.cut;
    file.Close(written.size);
    written.movieStart = recorder.MovieStart();
    written.frames = recorder.Frames();
    written.indexChunks = recorder.IndexChunkPositions();
    const std::uint32_t length = spec.layout.indexChunkLength;
    while (!written.frames.empty() &&
           written.frames.back().position + 8 + written.frames.back().size > written.size)
        written.frames.pop_back();
    while (!written.indexChunks.empty() && written.indexChunks.back() + length > written.size)
        written.indexChunks.pop_back();
    return written;
}

} // namespace test_support
