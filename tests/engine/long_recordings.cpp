#include "tests/engine/long_recordings.h"

#include <fstream>

namespace test_support::long_recordings {

SparseRecording Long(std::uint32_t framesPerIndexChunk, std::size_t frames, std::uint32_t frameSize,
                     std::uint64_t cut) {
    SparseRecording spec;
    // No decoder knows the recorder's codec: ffprobe reads the packets and decodes none.
    spec.layout.handler = "TVKX";
    spec.layout.compression = "TVKX";
    spec.layout.indexChunkLength = 1024;
    spec.layout.framesPerIndexChunk = framesPerIndexChunk;
    spec.frameSizes = SameSizes(frames, frameSize);
    spec.cut = cut;
    return spec;
}

SparseRecording FiveAndAHalfGibibytes() {
    return Long(10, 175, 32 * MiB, 1000);
}

void Repair(Repaired& run, const SparseRecording& spec, IClipMenderClient* client) {
    run.written = WriteSparseRecording(run.input, spec);
    run.result = RepairFile(run.input, run.output, run.systemError, client);
}

FrameRecord WriteWithALostFrameInAnExtensionList(Repaired& run) {
    run.written = WriteSparseRecording(run.input, Long(100, 600, 8 * MiB, 100));
    const FrameRecord lost = run.written.frames.at(150);
    std::fstream file(run.input, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(lost.position + 4));
    file.write("\xF0\xFF\xFF\xFF", 4);
    return lost;
}

} // namespace test_support::long_recordings
