#pragma once

#include "tests/support/recording_builder.h"

#include <cstdint>
#include <filesystem>

namespace test_support {

// A recording in the recorder's layout whose frame payloads are holes: only the headers,
// the frame chunk headers and the index chunks take space on disk, so that a test can
// repair a recording of many gigabytes in a few seconds.
struct SparseRecording {
    RecordingLayout layout;   // indexChunkLength and framesPerIndexChunk as the builder's
    std::uint64_t frames = 0; // each of frameSize bytes, every tenth a key frame
    std::uint32_t frameSize = 0;
    std::uint32_t cut = 0;    // bytes cut off the end
};

// Writes the recording to `path`; returns its size.
std::uint64_t WriteSparseRecording(const std::filesystem::path& path, const SparseRecording& spec);

} // namespace test_support
