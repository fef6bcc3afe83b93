#pragma once

#include "tests/support/recording_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A standard index chunk of the repaired file, by where it lay in the input.
struct ExpectedIndexChunk {
    std::uint64_t position = 0;
    // The frames it lists, with the sizes it gives them.
    std::vector<FrameRecord> frames;
    // False: the recorder's bytes as they are. True: built anew with `baseOffset`.
    bool rebuilt = false;
    std::uint64_t baseOffset = 0;
};

struct ExpectedHeader {
    std::uint64_t position = 0;
    std::string id;
    std::uint32_t size = 0;
};

// What a repair keeps of a recording that fits one RIFF list: the index chunks, the frames
// behind the last of them (indexed with their sizes rounded to even, as the walk takes
// them), where the kept data ends, and the chunk headers put over the copied bytes.
struct ExpectedMovie {
    std::vector<ExpectedIndexChunk> indexChunks;
    std::vector<FrameRecord> tail;
    std::uint64_t dataEnd = 0;
    std::vector<ExpectedHeader> headers;
};

// The repaired file built straight from the layout: headers rebuilt, every kept frame at
// its input position, each index chunk moved in front of the frames it lists, a new "ix00"
// for the tail, and "idx1".
Bytes ExpectedRepairedFile(const RecordingBuilder& builder, const Bytes& input,
                           const ExpectedMovie& movie);

// What a repair keeps of the builder's recording cut at `cut`: the index chunks wholly
// inside it as the recorder wrote them, and the whole frames behind the last of them.
ExpectedMovie MovieOfCut(const RecordingBuilder& builder, std::uint64_t cut);

// Where two files first differ, for a readable failure.
std::size_t FirstDifference(const Bytes& a, const Bytes& b);

} // namespace test_support
