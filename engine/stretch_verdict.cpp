#include "engine/stretch_verdict.h"

#include "engine/avi_format/chunk_layout.h"
#include "engine/index_entries.h"

#include <algorithm>
#include <limits>

using namespace AVIFormat;

namespace {

constexpr std::uint32_t StandardEntrySize = 8;
constexpr std::size_t NotListed = std::numeric_limits<std::size_t>::max();

// Where a span lies once the chunk before it is judged: the damaged chunk's own header,
// when its size has to go, or the header the walk could not use.
struct SpanBounds {
    std::uint64_t begin;
    std::uint64_t end;
    bool dropsBefore;
};

// How a damaged stretch is laid out once an index chunk has spoken: the frames it restores,
// the JUNK chunks over whatever else the damage holds, and the slot of a new index chunk.
struct StretchLayout {
    std::vector<HeaderPatch> restored;
    std::vector<JunkSpan> junk;
    std::uint32_t unaccounted = 0;
};

} // namespace

StretchVerdict JudgeStretch(const ScanStretch& stretch, const ListingIndexChunk& chunk,
                            const ZeroTest& holdsOnlyZeros) {
    StretchVerdict verdict;
    const auto listedBegin = chunk.listed.begin();
    const std::size_t listedCount = chunk.listed.size();
    for (std::size_t i = 1; i < listedCount; ++i) {
        if (listedBegin[static_cast<std::ptrdiff_t>(i)].chunkOffset <=
            listedBegin[static_cast<std::ptrdiff_t>(i - 1)].chunkOffset)
            return verdict;
    }
    const auto firstListedFrom = [&](std::uint64_t position) {
        return static_cast<std::size_t>(
            std::lower_bound(listedBegin, chunk.listed.end(), position,
                             [](const Avi1IndexEntry& entry, std::uint64_t at) {
                                 return entry.chunkOffset < at;
                             }) -
            listedBegin);
    };
    const auto listedAt = [&](std::uint64_t position) {
        const std::size_t entry = firstListedFrom(position);
        return entry < listedCount &&
                       listedBegin[static_cast<std::ptrdiff_t>(entry)].chunkOffset == position
                   ? entry
                   : NotListed;
    };

    // A chunk before the damage goes when it claims bytes behind the footing, or when the
    // index chunk gives the frame there another size. A frame in doubt stays only where the
    // index chunk lists it with its size, or where it ends at the slot of the index chunk
    // the damage swallowed, right in front of the frames this one lists.
    const std::uint64_t swallowedSlot = chunk.header.baseOffset - chunk.length;
    std::vector<SpanBounds> spans;
    for (const DamageSpan& span : stretch.spans) {
        bool drop = span.BeforeOvershoots();
        if (!drop && span.before.isFrame) {
            const std::size_t entry = listedAt(span.before.position);
            drop = entry == NotListed
                       ? span.beforeInDoubt &&
                             span.before.position + span.before.length != swallowedSlot
                       : ChunkHeaderSize +
                                 PaddedSize(
                                     listedBegin[static_cast<std::ptrdiff_t>(entry)].chunkLength) !=
                             span.before.length;
        }
        spans.push_back({drop ? span.before.position : span.stop, span.resume, drop});
    }
    std::vector<std::uint64_t> droppedFrames;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].dropsBefore)
            droppedFrames.push_back(stretch.spans[i].before.position);
    }

    // Frames the walk met that this index chunk does not list, before the stretch it lists:
    // those of an earlier index chunk that the damage swallowed.
    const std::uint64_t base = chunk.header.baseOffset;
    Avi1Index earlier;
    const auto before = [base](const Avi1IndexEntry& frame) {
        return frame.chunkOffset + ChunkHeaderSize + PaddedSize(frame.chunkLength) <= base;
    };
    for (const Avi1IndexEntry& frame : stretch.pending) {
        if (before(frame) &&
            !std::binary_search(droppedFrames.begin(), droppedFrames.end(), frame.chunkOffset) &&
            listedAt(frame.chunkOffset) == NotListed)
            earlier.push_back(frame);
    }

    // The swallowed index chunk lay right before the stretch this one lists.
    const std::uint64_t length = chunk.length;
    const bool needsSlot = !earlier.empty();
    const std::uint64_t slot = base - length;
    bool slotPlaced = false;
    StretchLayout layout;
    const auto cover = [&](std::uint64_t from, std::uint64_t to) {
        if (from == to)
            return true;
        if (to < from || to - from < ChunkHeaderSize || (to - from) % 2 != 0)
            return false;
        layout.junk.push_back({from, to - from});
        // Behind `base` the index chunk lists every frame; before it nothing does.
        if (from < base)
            ++layout.unaccounted;
        return true;
    };
    const auto fill = [&](std::uint64_t from, std::uint64_t to) {
        if (needsSlot && !slotPlaced && base >= length && from <= slot && base <= to) {
            slotPlaced = true;
            return cover(from, slot) && cover(base, to);
        }
        return cover(from, to);
    };
    // Where the next listed frame begins, or the index chunk when none follows.
    const auto nextListed = [&](std::size_t entry) {
        return entry + 1 < listedCount
                   ? listedBegin[static_cast<std::ptrdiff_t>(entry + 1)].chunkOffset
                   : chunk.position;
    };
    enum class Fate : std::uint8_t { Lost, Walked, Restored };
    std::vector<Fate> fate(listedCount, Fate::Lost);
    // A restored frame may reach past the footing: what the walk met inside it was payload.
    std::uint64_t restoredUpTo = 0;
    for (const SpanBounds& span : spans) {
        std::uint64_t at = std::max(span.begin, restoredUpTo);
        if (at >= span.end)
            continue;
        for (std::size_t entry = firstListedFrom(at); entry < listedCount; ++entry) {
            const Avi1IndexEntry& listed = listedBegin[static_cast<std::ptrdiff_t>(entry)];
            if (listed.chunkOffset >= span.end)
                break;
            // Entries that overlap the frame restored before them are lost.
            if (listed.chunkOffset < at)
                continue;
            // The restored frame must end where the walk can go on: at the footing or
            // before it, or exactly where the next listed frame or the index chunk begins.
            // A frame whose bytes are all zeros held nothing to restore.
            const std::uint64_t end =
                listed.chunkOffset + ChunkHeaderSize + PaddedSize(listed.chunkLength);
            if ((end > span.end && end != nextListed(entry)) ||
                (listed.chunkLength != 0 &&
                 holdsOnlyZeros(listed.chunkOffset + ChunkHeaderSize, listed.chunkLength)))
                continue;
            if (!fill(at, listed.chunkOffset))
                return verdict;
            layout.restored.push_back({listed.chunkOffset, listed.ckid, listed.chunkLength});
            fate[entry] = Fate::Restored;
            at = end;
            restoredUpTo = end;
        }
        if (at < span.end && !fill(at, span.end))
            return verdict;
    }

    // Every other frame walked must be one the index chunk lists, with its size; those
    // inside a restored frame were bytes of its payload.
    for (const Avi1IndexEntry& frame : stretch.pending) {
        if (before(frame) ||
            std::binary_search(droppedFrames.begin(), droppedFrames.end(), frame.chunkOffset))
            continue;
        const auto inside = std::upper_bound(
            layout.restored.begin(), layout.restored.end(), frame.chunkOffset,
            [](std::uint64_t at, const HeaderPatch& restored) { return at < restored.position; });
        if (inside != layout.restored.begin() &&
            frame.chunkOffset <
                std::prev(inside)->position + ChunkHeaderSize + PaddedSize(std::prev(inside)->size))
            continue;
        const std::size_t entry = listedAt(frame.chunkOffset);
        // Frames of other streams are no concern of the recorder's index chunk.
        if (entry == NotListed && !IsOwnFrameId(frame.ckid))
            continue;
        if (entry == NotListed ||
            PaddedSize(listedBegin[static_cast<std::ptrdiff_t>(entry)].chunkLength) !=
                PaddedSize(frame.chunkLength))
            return verdict;
        fate[entry] = Fate::Walked;
        // The walk met a frame there with another id, or a size that differs only in its
        // pad byte: that field is the damaged one.
        const Avi1IndexEntry& listed = listedBegin[static_cast<std::ptrdiff_t>(entry)];
        if (frame.ckid != listed.ckid || frame.chunkLength != listed.chunkLength) {
            layout.restored.push_back({listed.chunkOffset, listed.ckid, listed.chunkLength});
            fate[entry] = Fate::Restored;
        }
    }

    // An entry that is neither walked nor restored must lie in the damage, where nothing
    // else claims its bytes.
    std::uint32_t lost = 0;
    for (std::size_t entry = 0; entry < listedCount; ++entry) {
        if (fate[entry] != Fate::Lost)
            continue;
        const Avi1IndexEntry& listed = listedBegin[static_cast<std::ptrdiff_t>(entry)];
        const std::uint64_t position = listed.chunkOffset;
        // A chunk of another kind where the index chunk places a frame of its length: an
        // id that damage made look like another chunk's (JUNK, an audio block, a list).
        const auto other = std::lower_bound(
            stretch.others.begin(), stretch.others.end(), position,
            [](const Avi1IndexEntry& walked, std::uint64_t at) { return walked.chunkOffset < at; });
        if (other != stretch.others.end() && other->chunkOffset == position &&
            other->chunkLength == PaddedSize(listed.chunkLength)) {
            layout.restored.push_back({position, listed.ckid, listed.chunkLength});
            fate[entry] = Fate::Restored;
            continue;
        }
        const auto after = std::upper_bound(
            spans.begin(), spans.end(), position,
            [](std::uint64_t at, const SpanBounds& span) { return at < span.begin; });
        if (after == spans.begin() || position >= std::prev(after)->end)
            return verdict;
        ++lost;
    }
    if (needsSlot &&
        (!slotPlaced || earlier.size() > (length - IndexChunkHeaderSize) / StandardEntrySize ||
         earlier.back().chunkOffset + ChunkHeaderSize - earlier.front().chunkOffset >
             std::numeric_limits<std::uint32_t>::max()))
        return verdict;

    // Agreed: the plan takes the patches, the indexes what a reader will meet.
    std::sort(layout.restored.begin(), layout.restored.end(),
              [](const HeaderPatch& a, const HeaderPatch& b) { return a.position < b.position; });
    verdict.agreed = true;
    if (!spans.empty())
        verdict.damageAt = spans.front().begin;
    if (!layout.restored.empty() &&
        (verdict.damageAt == 0 || layout.restored.front().position < verdict.damageAt))
        verdict.damageAt = layout.restored.front().position;
    verdict.restored = std::move(layout.restored);
    verdict.junk = std::move(layout.junk);
    verdict.framesLost = lost + layout.unaccounted;
    verdict.kept.reserve(listedCount - lost);
    for (std::size_t entry = 0; entry < listedCount; ++entry) {
        if (fate[entry] != Fate::Lost)
            verdict.kept.push_back(listedBegin[static_cast<std::ptrdiff_t>(entry)]);
    }
    if (needsSlot) {
        verdict.earlier = std::move(earlier);
        verdict.slot = slot;
    }
    if (lost != 0) {
        RewrittenIndexChunk shortened;
        shortened.position = chunk.position;
        shortened.id = chunk.id;
        shortened.header = chunk.header;
        shortened.header.entriesInUse = static_cast<std::uint32_t>(verdict.kept.size());
        // As the recorder counted them, from its base offset and in 32 bits.
        shortened.entries =
            IndexEntriesOf(verdict.kept.begin(), verdict.kept.end(), chunk.header.baseOffset);
        for (IndexEntry& entry : shortened.entries)
            entry.offset &= 0xFFFFFFFFu;
        verdict.shortened = std::move(shortened);
    }
    return verdict;
}
