#pragma once

#include "engine/avi_format/avi_records.h"

#include <cstdint>
#include <vector>

// What the scan decided about the damage it met, for the writer to put over the bytes it
// copies: frame headers restored from the recorder's index chunks, stretches that readers
// are to step over as "JUNK" chunks, and index chunks that lost entries. Positions are
// input positions; every kept byte stays where it was, so the writer applies each patch
// at the output position of the byte it covers. The input itself is never written.

// An 8-byte chunk header to write over copied bytes: a restored frame's or a JUNK chunk's.
struct HeaderPatch {
    std::uint64_t position = 0;
    AVIFormat::FourCC id = 0;
    std::uint32_t size = 0;
};

struct JunkSpan {
    std::uint64_t position = 0;
    // Even and at least one chunk header.
    std::uint64_t length = 0;
};

// A standard index chunk whose content is rebuilt: the recorder's, without the entries
// of frames that were lost, or a new one in place of one the damage swallowed. It keeps
// the length every index chunk of the file has.
struct RewrittenIndexChunk {
    std::uint64_t position = 0;
    AVIFormat::FourCC id = 0;
    AVIFormat::IndexHeader header;
    std::vector<AVIFormat::IndexEntry> entries;
};

struct RepairPlan {
    // All three in file order.
    std::vector<HeaderPatch> restoredHeaders;
    std::vector<JunkSpan> junkSpans;
    std::vector<RewrittenIndexChunk> rewrittenIndexChunks;
    // Where the first damage began; 0 when the scan met none it could get past.
    std::uint64_t firstDamage = 0;
    // Frames kept behind the first damage, and frames known to be lost to it: those an
    // index chunk listed or the walk met, that the repaired file cannot keep.
    std::uint32_t framesRecovered = 0;
    std::uint32_t framesLost = 0;
    // Damaged stretches that no index chunk accounts for, and their bytes: whatever frames
    // they held cannot be counted.
    std::uint32_t uncountedStretches = 0;
    std::uint64_t uncountedBytes = 0;

    bool Empty() const noexcept {
        return restoredHeaders.empty() && junkSpans.empty() && rewrittenIndexChunks.empty();
    }
    // Marks `position` as damage when none came before it.
    void NoteDamage(std::uint64_t position) noexcept {
        if (firstDamage == 0 || position < firstDamage)
            firstDamage = position;
    }
    // The headers to write over the input bytes [from, to), in file order.
    std::vector<HeaderPatch> HeadersWithin(std::uint64_t from, std::uint64_t to) const;
    // The new content of the index chunk at `position`, or null to copy it as it is.
    const RewrittenIndexChunk* RewriteAt(std::uint64_t position) const noexcept;
};

// A JUNK chunk's payload stays below 0x7ffffff0, which readers that take sizes as signed
// or round them up still handle; a longer span is covered by a chain of them.
inline constexpr std::uint64_t MaxJunkPayload = 0x7FFFFFE0;

// The headers of the chain of JUNK chunks that covers `span` exactly.
std::vector<HeaderPatch> JunkChunkHeaders(const JunkSpan& span);
