#pragma once

#include "tests/support/recording_builder.h"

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

} // namespace test_support
