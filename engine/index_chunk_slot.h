#pragma once

#include "engine/avi_format/avi_records.h"

#include <cstdint>
#include <vector>

// The repaired file keeps every frame where the input has it, so each of the recorder's
// index chunks moves one place forward, in front of the frames it lists: the first into
// the slot reserved in front of the first frame, each later one into the place of the one
// before it. The place of the last (`segment` == segments.size()) takes the tail's first
// index chunk.
inline std::uint64_t IndexChunkSlot(std::uint64_t movieStart, std::uint64_t indexChunkLength,
                                    const std::vector<AVIFormat::IndexEntry>& segments,
                                    std::size_t segment) noexcept {
    return segment == 0 ? movieStart - indexChunkLength : segments[segment - 1].offset;
}
