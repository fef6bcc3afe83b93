#include "engine/extended_layout.h"

#include "engine/avi_format/chunk_layout.h"
#include "engine/index_chunk_slot.h"
#include "engine/scan_stretch.h"

#include <algorithm>
#include <optional>

using namespace AVIFormat;

namespace {

// What a RIFF "AVIX" list's size counts besides its movie data.
constexpr std::uint64_t ExtensionListOverhead = ExtensionListHeaderSize - 8;

// A place where one RIFF list may end and the next begin, with what lies before it.
struct Boundary {
    std::uint64_t position;
    std::size_t segmentsBefore;
    std::size_t tailFramesBefore;
};

} // namespace

bool PlanExtendedLayout(std::uint64_t movieStart, std::uint32_t indexChunkLength,
                        const std::vector<IndexEntry>& segments,
                        const std::vector<std::uint64_t>& tailFrames, std::uint64_t dataEnd,
                        const Avi1Index& legacyIndex, ExtendedLayout& layout) {
    layout = {};
    // Index chunks of the later lists get new base offsets, which lie in their headers.
    if (indexChunkLength < IndexChunkHeaderSize)
        return false;
    const std::uint64_t length = indexChunkLength;
    const std::size_t segmentCount = segments.size();
    const std::size_t tailCount = tailFrames.size();
    const auto slotOf = [&](std::size_t segment) {
        return IndexChunkSlot(movieStart, length, segments, segment);
    };
    const std::uint64_t tailSlot = slotOf(segmentCount);
    const std::uint64_t end = tailCount == 0 ? tailSlot : dataEnd;

    // Stretches of the recorder's stay whole, so that each of its index chunks moves
    // with the frames it lists and only its base offset changes; the tail, whose index
    // chunks are new, may end a list at any of its frames.
    std::vector<Boundary> candidates;
    for (std::size_t k = 1; k < segmentCount; ++k)
        candidates.push_back({slotOf(k), k, 0});
    if (segmentCount != 0 && tailCount != 0)
        candidates.push_back({tailSlot, segmentCount, 0});
    for (std::size_t i = 1; i < tailCount; ++i)
        candidates.push_back({tailFrames[i], segmentCount, i});
    candidates.push_back({end, segmentCount, tailCount});

    std::vector<std::uint64_t> legacy;
    legacy.reserve(legacyIndex.size());
    for (const Avi1IndexEntry& entry : legacyIndex)
        legacy.push_back(entry.chunkOffset);
    std::sort(legacy.begin(), legacy.end());
    const auto legacyBelow = [&legacy](std::uint64_t position) {
        return static_cast<std::uint64_t>(std::lower_bound(legacy.begin(), legacy.end(), position) -
                                          legacy.begin());
    };

    const std::uint64_t tailRoom = IndexChunkCapacity(indexChunkLength);
    Boundary from{0, 0, 0};
    std::size_t next = 0;
    std::uint64_t fileEnd = 0;
    while (from.position < end) {
        const bool firstList = layout.parts.empty();
        const bool inserted = !firstList && from.tailFramesBefore != 0;
        // What the list's size field will hold if it ends at `to`.
        const auto sizeUpTo = [&](const Boundary& to) {
            if (firstList)
                return to.position + 16 * legacyBelow(to.position);
            return ExtensionListOverhead + (to.position - from.position) + (inserted ? length : 0);
        };
        std::optional<std::size_t> chosen;
        for (std::size_t c = next; c < candidates.size(); ++c) {
            const std::uint64_t size = sizeUpTo(candidates[c]);
            const std::uint64_t tailFramesIn = candidates[c].tailFramesBefore - from.tailFramesBefore;
            if (size > RiffSizeFieldLimit || tailFramesIn > tailRoom || (chosen && size > RiffListTarget))
                break;
            chosen = c;
            if (size > RiffListTarget)
                break;
        }
        if (!chosen)
            return false;
        const Boundary to = candidates[*chosen];
        next = *chosen + 1;

        RiffPart part;
        part.begin = from.position;
        part.end = to.position;
        part.firstSegment = from.segmentsBefore;
        part.endSegment = to.segmentsBefore;
        part.firstTailFrame = from.tailFramesBefore;
        part.endTailFrame = to.tailFramesBefore;
        part.tailIndexInserted = inserted;
        if (firstList) {
            layout.firstListFrames = static_cast<std::size_t>(legacyBelow(to.position));
            fileEnd = to.position + 8 + 16 * layout.firstListFrames;
        } else {
            part.shift = fileEnd + ExtensionListHeaderSize + (inserted ? length : 0) - from.position;
            fileEnd = to.position + part.shift;
        }

        for (std::size_t k = part.firstSegment; k < part.endSegment; ++k) {
            IndexEntry entry = segments[k];
            entry.offset = slotOf(k) + part.shift;
            layout.superIndex.push_back(entry);
        }
        const bool holdsTailStart = tailCount != 0 && part.begin <= tailSlot && tailSlot < part.end;
        if (holdsTailStart || inserted) {
            IndexEntry entry;
            entry.offset = (inserted ? part.begin - length : tailSlot) + part.shift;
            entry.size = indexChunkLength;
            entry.duration = static_cast<std::uint32_t>(part.endTailFrame - part.firstTailFrame);
            layout.superIndex.push_back(entry);
        }
        layout.parts.push_back(part);
        from = to;
    }
    layout.fileSize = fileEnd;
    return layout.superIndex.size() <= SuperIndexCapacity(indexChunkLength);
}
