#include "tests/support/sparse_recording.h"

#include "tools/recording_writer/file_sink.h"

#include <algorithm>

namespace test_support {

std::vector<std::uint32_t> SameSizes(std::size_t count, std::uint32_t size) {
    return std::vector<std::uint32_t>(count, size);
}

WrittenRecording WriteSparseRecording(const std::filesystem::path& path,
                                      const SparseRecording& spec) {
    FileSink file(path);
    RecorderLayoutWriter recorder(file, spec.layout, RecorderLayoutWriter::Positions::Keep);
    for (std::size_t frame = 0; frame < spec.frameSizes.size(); ++frame) {
        recorder.AddFrame(file, frame % 10 == 0, nullptr, spec.frameSizes[frame]);
        if (spec.layout.audioStream)
            recorder.AddChunk(file, "01wb", nullptr, spec.soundSize);
    }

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

SparseRecording RecorderSoundPastFourGibibytes() {
    SparseRecording spec;
    spec.layout.handler = "TVKX";
    spec.layout.compression = "TVKX";
    spec.layout.indexChunkLength = 1024;
    spec.layout.framesPerIndexChunk = 10;
    spec.layout.audioStream = true;
    spec.frameSizes = SameSizes(183, 24u << 20);
    spec.soundSize = 4000;
    spec.cut = 1000;
    return spec;
}

std::vector<SparseChunk> RecorderStreamChunks(const WrittenRecording& written,
                                              const SparseRecording& spec) {
    std::vector<SparseChunk> chunks;
    for (const FrameRecord& frame : written.frames) {
        chunks.push_back({frame.id, frame.position, frame.size});
        // Behind the index chunk that follows every N frames.
        std::uint64_t sound = frame.position + 8 + frame.size + frame.size % 2;
        if (std::binary_search(written.indexChunks.begin(), written.indexChunks.end(), sound))
            sound += spec.layout.indexChunkLength;
        chunks.push_back({"01wb", sound, spec.soundSize});
    }
    if (!chunks.empty() && chunks.back().position + 8 + chunks.back().size > written.size)
        chunks.pop_back();
    return chunks;
}

} // namespace test_support
