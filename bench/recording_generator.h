#pragma once

#include <cstdint>
#include <filesystem>

// Writes a cut-off screen recording of any size straight to disk, laid out as the
// recorder leaves it (the same layout as the test fixtures' RecordingBuilder): headers
// with an L-byte placeholder, a movi list that opens with an L-byte reserved chunk,
// frames "00db"/"00dc", an "ix00" of exactly L bytes after every 100 frames, and a last
// frame cut in the middle. Only the frames since the last index chunk are held in memory.
struct GeneratorSettings {
    std::uint64_t targetSize = 0;    // the file ends soon after this many bytes
    std::uint32_t meanFrameSize = 0; // frames vary by up to a tenth around it
    std::uint32_t framesPerIndexChunk = 100;
    std::uint32_t keyFrameInterval = 30;
    bool sparse = false; // frame payloads left as holes
};

struct GeneratedRecording {
    std::uint64_t fileSize = 0;
    std::uint64_t keptFrames = 0; // frames wholly inside the file
    std::uint64_t indexChunks = 0;
    std::uint32_t indexChunkLength = 0;
    std::uint64_t repairedSize = 0; // what a repair must write; 0 past one RIFF list
};

GeneratedRecording GenerateRecording(const std::filesystem::path& file,
                                     const GeneratorSettings& settings);
