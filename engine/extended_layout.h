#pragma once

#include "engine/avi_format/avi_records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A recording whose repaired file would pass what one RIFF list can describe is written
// as OpenDML's extended layout: a RIFF "AVI " list with the headers, the first stretch of
// movie data and its legacy index, then RIFF "AVIX" lists with the rest of the movie data.
//
// Positions below are those the bytes would have in the one-list layout, where every
// frame sits at its input position; `shift` is what each RIFF list adds to them.
// The first RIFF list is all that a reader of plain AVI sees, and readers of that kind
// (and several that know OpenDML) handle a list of at most 1 GiB; OpenDML writers keep
// every list below that size for the same reason. A list passes it only where a single
// stretch that must stay whole (between two of the recorder's index chunks, or one chunk)
// is larger on its own, and never passes 4 GiB - 1, the most its 32-bit size field holds.
inline constexpr std::uint64_t RiffListTarget = std::uint64_t{1} << 30;
inline constexpr std::uint64_t RiffSizeFieldLimit = 0xFFFFFFFF;
// "RIFF", size, "AVIX", "LIST", size, "movi".
inline constexpr std::uint64_t ExtensionListHeaderSize = 24;

struct RiffPart {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t shift = 0;
    // The recorder's index chunks whose stretches this list holds, and the frames of the
    // tail (after the last of them) that it holds.
    std::size_t firstSegment = 0;
    std::size_t endSegment = 0;
    std::size_t firstTailFrame = 0;
    std::size_t endTailFrame = 0;
    // The list opens with a new index chunk for tail frames that an earlier list began.
    bool tailIndexInserted = false;
};

struct ExtendedLayout {
    std::vector<RiffPart> parts;
    // Every standard index chunk of the file, in file order.
    std::vector<AVIFormat::IndexEntry> superIndex;
    // Legacy index entries of the first list: those of the frames it holds.
    std::size_t firstListFrames = 0;
    std::uint64_t fileSize = 0;
};

// Where each RIFF list ends, chosen from what players accept; false when the recording
// cannot be laid out (a stretch of the recorder's that no list can hold, or more index
// chunks than the super index has room for).
bool PlanExtendedLayout(std::uint64_t movieStart, std::uint32_t indexChunkLength,
                        const std::vector<AVIFormat::IndexEntry>& segments,
                        const std::vector<std::uint64_t>& tailFrames, std::uint64_t dataEnd,
                        const AVIFormat::Avi1Index& legacyIndex, ExtendedLayout& layout);
