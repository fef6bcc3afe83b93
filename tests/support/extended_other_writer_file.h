#pragma once

#include "tests/support/byte_writer.h"

#include <cstddef>
#include <vector>

namespace test_support {

// A closed file of several RIFF lists as libavformat lays one out past 1 GiB, in small and
// with every size, index and count as a strict reader wants them: a video stream ("00dc",
// a key frame first in each list and delta frames after it) and a PCM audio stream with a
// sample size ("01wb", a chunk behind each frame). Each stream list holds a super index with
// an entry per RIFF list; each movi list ends with an index chunk per stream; the first
// RIFF list ends with a legacy index of its own chunks; the extended header lies in a
// "LIST odml".
struct ExtendedOtherWriterFile {
    // The frames of each RIFF list, the first "AVI ", those after it "AVIX".
    std::vector<std::size_t> framesPerList = {4, 3};
};

// Bytes of each audio chunk, and of the audio format's block.
inline constexpr std::uint32_t ExtendedAudioChunk = 40;
inline constexpr std::uint16_t ExtendedAudioBlock = 4;

Bytes MakeExtendedOtherWriterFile(const ExtendedOtherWriterFile& shape);

} // namespace test_support
