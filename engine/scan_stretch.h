#pragma once

#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/footing_search.h"

#include <cstdint>
#include <vector>

// How many entries a standard index chunk of `length` bytes has room for.
inline constexpr std::size_t IndexChunkCapacity(std::uint64_t length) noexcept {
    using AVIFormat::IndexChunkHeaderSize;
    return length < IndexChunkHeaderSize ? 0 : (length - IndexChunkHeaderSize) / 8;
}

// How many entries a super index of `length` bytes has room for: one per index chunk.
inline constexpr std::size_t SuperIndexCapacity(std::uint64_t length) noexcept {
    using AVIFormat::IndexChunkHeaderSize;
    return length < IndexChunkHeaderSize ? 0 : (length - IndexChunkHeaderSize) / 16;
}

// The chunk the walk took last: when damage follows it, its own size may be the damaged
// field.
struct WalkedChunk {
    bool valid = false;
    bool isFrame = false;
    bool isIndexChunk = false;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
};

// One place where the walk lost its footing and found it again.
struct DamageSpan {
    // The header that did not check out, and the header the search found behind it.
    std::uint64_t stop = 0;
    std::uint64_t resume = 0;
    WalkedChunk before;
    // The frame before led the walk to bytes that are no chunk header: its size may be
    // the damaged field, whichever way it sent the walk.
    bool beforeInDoubt = false;

    // The chunk before the damage claims bytes behind the footing: its size is damaged.
    bool BeforeOvershoots() const noexcept {
        return before.valid && before.position + before.length > resume;
    }
};

// What the walk holds of the chunks since the last standard index chunk: the frames it
// walked, the first chunk's position (0: none yet) and the damage it got past. Nothing
// of a damaged stretch is final until an index chunk vouches for it, or the data ends.
struct ScanStretch {
    AVIFormat::Avi1Index pending;
    std::uint64_t tailBase = 0;
    std::vector<DamageSpan> spans;
    // Chunks walked that are no frames (audio, junk, ids a damage may have written over a
    // frame's): where an index chunk places a frame with the same length, the frame is
    // there with a damaged id. Kept up to what one index chunk may list, so that a long
    // tail of audio does not grow it without bound.
    AVIFormat::Avi1Index others;
};

// Where the walk of the movie data stands, and what it has learnt of the recording so far.
struct MovieWalk {
    std::uint64_t current = 0;
    WalkedChunk last;
    ScanStretch stretch;
    CRecordingIds ids;
    // What frames of this recording measure, for the search to judge sizes by.
    std::uint32_t smallestFrame = 0;
    std::uint32_t largestFrame = 0;
};

// What the walk does at a header it cannot use.
enum class PastDamage { Resumed, DataEnds, Cancelled };
