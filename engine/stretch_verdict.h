#pragma once

#include "engine/avi_format/avi_records.h"
#include "engine/repair_plan.h"
#include "engine/scan_stretch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The recorder's index chunk that a stretch with damage in it has reached: where it lies,
// its id and header, and the frames it lists (the entries in use, as positions in the file).
struct ListingIndexChunk {
    std::uint64_t position = 0;
    AVIFormat::FourCC id = 0;
    AVIFormat::IndexHeader header;
    std::uint32_t length = 0;
    std::span<const AVIFormat::Avi1IndexEntry> listed;
};

// What the index chunk makes of the stretch, where it and the walk agree.
struct StretchVerdict {
    // False where the entries and the walk disagree: the walk decides then.
    bool agreed = false;
    // Frames whose headers go back, in file order, and JUNK over whatever else the damage
    // holds.
    std::vector<HeaderPatch> restored;
    std::vector<JunkSpan> junk;
    // Where the damage begins; 0 where the stretch holds none the plan must note.
    std::uint64_t damageAt = 0;
    // Listed frames the damage took, and frames in it that no index chunk counts.
    std::uint32_t framesLost = 0;
    // The listed frames the repaired file keeps, in file order.
    AVIFormat::Avi1Index kept;
    // Frames walked that this index chunk does not list, in front of those it does: an
    // earlier index chunk's, which the damage swallowed. A new one takes its slot.
    AVIFormat::Avi1Index earlier;
    std::uint64_t slot = 0;
    // The index chunk without the entries of lost frames, where it lost any.
    std::optional<RewrittenIndexChunk> shortened;
};

// Whether the `count` bytes at `from` are all zeros: a frame that holds nothing to restore.
using ZeroTest = std::function<bool(std::uint64_t from, std::uint64_t count)>;

// Judges a stretch the walk got past damage in by the index chunk that ends it. Its entries
// say where each frame lies: frames inside the damage get their headers back, whatever
// else the damage holds becomes JUNK, and frames the walk met that it does not list get a
// new index chunk in the slot of the one the damage swallowed. Reads nothing but through
// `holdsOnlyZeros`, and changes nothing.
StretchVerdict JudgeStretch(const ScanStretch& stretch, const ListingIndexChunk& chunk,
                            const ZeroTest& holdsOnlyZeros);
