#pragma once

#include "tests/support/recording_builder.h"
#include "tests/support/sparse_other_writer_file.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

// A recording in the recorder's layout whose frame payloads are holes: only the headers,
// the frame chunk headers and the index chunks take space on disk, so that a test can
// repair a recording of many gigabytes in a few seconds.
struct SparseRecording {
    RecordingLayout layout;                // indexChunkLength and framesPerIndexChunk
    std::vector<std::uint32_t> frameSizes; // every tenth frame a key frame
    std::uint64_t cut = 0;                 // bytes cut off the end
    // Where the layout declares a sound stream: a block of sound ("01wb") of this many bytes
    // behind every frame.
    std::uint32_t soundSize = 0;
};

struct WrittenRecording {
    std::uint64_t size = 0;
    std::uint64_t movieStart = 0;
    std::vector<FrameRecord> frames; // those wholly inside the file
    std::vector<std::uint64_t> indexChunks;
};

// `count` frames of `size` bytes each.
std::vector<std::uint32_t> SameSizes(std::size_t count, std::uint32_t size);

WrittenRecording WriteSparseRecording(const std::filesystem::path& path,
                                      const SparseRecording& spec);

// 4.3 GiB in the recorder's layout with a sound stream: 24 MiB frames of a coding no decoder
// knows, each followed by 4,000 bytes of sound, an index chunk of 1 KiB after every tenth
// frame, cut inside the last sound.
SparseRecording RecorderSoundPastFourGibibytes();

// The chunks of both streams of a recording with sound that `written` describes, in file
// order: each kept frame and the sound behind it.
std::vector<SparseChunk> RecorderStreamChunks(const WrittenRecording& written,
                                              const SparseRecording& spec);

} // namespace test_support
