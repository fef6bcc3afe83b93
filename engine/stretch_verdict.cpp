#include "engine/stretch_verdict.h"

#include "engine/avi_format/chunk_layout.h"
#include "engine/index_entries.h"

#include <algorithm>
#include <limits>

using namespace AVIFormat;

namespace {

constexpr std::size_t NotListed = std::numeric_limits<std::size_t>::max();

// Where a span lies once the chunk before it is judged: the damaged chunk's own header,
// when its size has to go, or the header the walk could not use.
struct SpanBounds {
    std::uint64_t begin;
    std::uint64_t end;
    bool dropsBefore;
};

enum class Fate : std::uint8_t { Lost, Walked, Restored };

// The judgement of one stretch, step by step: where the damage lies once the chunk before
// each place is judged, which walked frames belong to an index chunk the damage swallowed,
// which listed frames get their headers back, whether the walk agrees with the rest, and
// which are lost.
class CStretchJudge {
public:
    CStretchJudge(const ScanStretch& walk, const ListingIndexChunk& listing,
                  const ZeroTest& zeroTest)
        : stretch(walk), chunk(listing), holdsOnlyZeros(zeroTest), base(listing.header.baseOffset),
          slot(listing.header.baseOffset - listing.length),
          fate(listing.listed.size(), Fate::Lost) {}

    StretchVerdict Judge() {
        if (!EntriesInOrder())
            return {};
        BoundSpans();
        FindEarlierFrames();
        std::uint32_t lost = 0;
        if (!RestoreInDamage() || !WalkAgrees() || !CountLost(lost) || !SlotFits())
            return {};
        return Verdict(lost);
    }

private:
    const Avi1IndexEntry& Listed(std::size_t entry) const { return chunk.listed[entry]; }

    std::size_t FirstListedFrom(std::uint64_t position) const {
        return static_cast<std::size_t>(
            std::lower_bound(chunk.listed.begin(), chunk.listed.end(), position,
                             [](const Avi1IndexEntry& entry, std::uint64_t at) {
                                 return entry.chunkOffset < at;
                             }) -
            chunk.listed.begin());
    }

    std::size_t ListedAt(std::uint64_t position) const {
        const std::size_t entry = FirstListedFrom(position);
        return entry < chunk.listed.size() && Listed(entry).chunkOffset == position ? entry
                                                                                    : NotListed;
    }

    bool EntriesInOrder() const {
        for (std::size_t i = 1; i < chunk.listed.size(); ++i) {
            if (Listed(i).chunkOffset <= Listed(i - 1).chunkOffset)
                return false;
        }
        return true;
    }

    // Frames that end in front of the stretch the index chunk lists.
    bool Before(const Avi1IndexEntry& frame) const {
        return frame.chunkOffset + ChunkHeaderSize + PaddedSize(frame.chunkLength) <= base;
    }

    bool Dropped(std::uint64_t position) const {
        return std::binary_search(droppedFrames.begin(), droppedFrames.end(), position);
    }

    // A chunk before the damage goes when it claims bytes behind the footing, or when the
    // index chunk gives the frame there another size. A frame in doubt stays only where the
    // index chunk lists it with its size, or where it ends at the slot of the index chunk
    // the damage swallowed, right in front of the frames this one lists.
    void BoundSpans() {
        for (const DamageSpan& span : stretch.spans) {
            bool drop = span.BeforeOvershoots();
            if (!drop && span.before.isFrame) {
                const std::size_t entry = ListedAt(span.before.position);
                drop = entry == NotListed
                           ? span.beforeInDoubt && span.before.position + span.before.length != slot
                           : ChunkHeaderSize + PaddedSize(Listed(entry).chunkLength) !=
                                 span.before.length;
            }
            spans.push_back({drop ? span.before.position : span.stop, span.resume, drop});
            if (drop)
                droppedFrames.push_back(span.before.position);
        }
    }

    // Frames the walk met that this index chunk does not list, before the stretch it lists:
    // those of an earlier index chunk that the damage swallowed.
    void FindEarlierFrames() {
        for (const Avi1IndexEntry& frame : stretch.pending) {
            if (Before(frame) && !Dropped(frame.chunkOffset) &&
                ListedAt(frame.chunkOffset) == NotListed)
                earlier.push_back(frame);
        }
    }

    bool Cover(std::uint64_t from, std::uint64_t to) {
        if (from == to)
            return true;
        if (to < from || to - from < ChunkHeaderSize || (to - from) % 2 != 0)
            return false;
        junk.push_back({from, to - from});
        // Behind `base` the index chunk lists every frame; before it nothing does.
        if (from < base)
            ++unaccounted;
        return true;
    }

    // JUNK over [from, to), but for the slot of the swallowed index chunk, which lay right
    // before the stretch this one lists.
    bool Fill(std::uint64_t from, std::uint64_t to) {
        if (!earlier.empty() && !slotPlaced && base >= chunk.length && from <= slot && base <= to) {
            slotPlaced = true;
            return Cover(from, slot) && Cover(base, to);
        }
        return Cover(from, to);
    }

    // Where the next listed frame begins, or the index chunk when none follows.
    std::uint64_t NextListed(std::size_t entry) const {
        return entry + 1 < chunk.listed.size() ? Listed(entry + 1).chunkOffset : chunk.position;
    }

    void Restore(std::size_t entry) {
        const Avi1IndexEntry& listed = Listed(entry);
        restored.push_back({listed.chunkOffset, listed.ckid, listed.chunkLength});
        fate[entry] = Fate::Restored;
    }

    // Listed frames inside the damage get their headers back; JUNK covers the rest of it.
    bool RestoreInDamage() {
        // A restored frame may reach past the footing: what the walk met inside it was
        // payload.
        std::uint64_t restoredUpTo = 0;
        for (const SpanBounds& span : spans) {
            std::uint64_t at = std::max(span.begin, restoredUpTo);
            if (at >= span.end)
                continue;
            for (std::size_t entry = FirstListedFrom(at); entry < chunk.listed.size(); ++entry) {
                const Avi1IndexEntry& listed = Listed(entry);
                if (listed.chunkOffset >= span.end)
                    break;
                // Entries that overlap the frame restored before them are lost.
                if (listed.chunkOffset < at)
                    continue;
                // The restored frame must end where the walk can go on: at the footing or
                // before it, or exactly where the next listed frame or the index chunk
                // begins. A frame whose bytes are all zeros held nothing to restore.
                const std::uint64_t end =
                    listed.chunkOffset + ChunkHeaderSize + PaddedSize(listed.chunkLength);
                if ((end > span.end && end != NextListed(entry)) ||
                    (listed.chunkLength != 0 &&
                     holdsOnlyZeros(listed.chunkOffset + ChunkHeaderSize, listed.chunkLength)))
                    continue;
                if (!Fill(at, listed.chunkOffset))
                    return false;
                Restore(entry);
                at = end;
                restoredUpTo = end;
            }
            if (at < span.end && !Fill(at, span.end))
                return false;
        }
        return true;
    }

    // Every other frame walked must be one the index chunk lists, with its size; those
    // inside a restored frame were bytes of its payload.
    bool WalkAgrees() {
        for (const Avi1IndexEntry& frame : stretch.pending) {
            if (Before(frame) || Dropped(frame.chunkOffset))
                continue;
            const auto inside = std::upper_bound(
                restored.begin(), restored.end(), frame.chunkOffset,
                [](std::uint64_t at, const HeaderPatch& patch) { return at < patch.position; });
            if (inside != restored.begin() &&
                frame.chunkOffset < std::prev(inside)->position + ChunkHeaderSize +
                                        PaddedSize(std::prev(inside)->size))
                continue;
            const std::size_t entry = ListedAt(frame.chunkOffset);
            // Frames of other streams are no concern of the recorder's index chunk.
            if (entry == NotListed && !IsOwnFrameId(frame.ckid))
                continue;
            if (entry == NotListed ||
                PaddedSize(Listed(entry).chunkLength) != PaddedSize(frame.chunkLength))
                return false;
            fate[entry] = Fate::Walked;
            // The walk met a frame there with another id, or a size that differs only in
            // its pad byte: that field is the damaged one.
            if (frame.ckid != Listed(entry).ckid || frame.chunkLength != Listed(entry).chunkLength)
                Restore(entry);
        }
        return true;
    }

    // An entry that is neither walked nor restored must lie in the damage, where nothing
    // else claims its bytes.
    bool CountLost(std::uint32_t& lost) {
        for (std::size_t entry = 0; entry < chunk.listed.size(); ++entry) {
            if (fate[entry] != Fate::Lost)
                continue;
            const Avi1IndexEntry& listed = Listed(entry);
            const std::uint64_t position = listed.chunkOffset;
            // A chunk of another kind where the index chunk places a frame of its length:
            // an id that damage made look like another chunk's (JUNK, an audio block, a
            // list).
            const auto other =
                std::lower_bound(stretch.others.begin(), stretch.others.end(), position,
                                 [](const Avi1IndexEntry& walked, std::uint64_t at) {
                                     return walked.chunkOffset < at;
                                 });
            if (other != stretch.others.end() && other->chunkOffset == position &&
                other->chunkLength == PaddedSize(listed.chunkLength)) {
                Restore(entry);
                continue;
            }
            const auto after = std::upper_bound(
                spans.begin(), spans.end(), position,
                [](std::uint64_t at, const SpanBounds& span) { return at < span.begin; });
            if (after == spans.begin() || position >= std::prev(after)->end)
                return false;
            ++lost;
        }
        return true;
    }

    // The frames of a swallowed index chunk need its slot, and a new chunk there that
    // lists them all.
    bool SlotFits() const {
        return earlier.empty() ||
               (slotPlaced && earlier.size() <= IndexChunkCapacity(chunk.length) &&
                earlier.back().chunkOffset + ChunkHeaderSize - earlier.front().chunkOffset <=
                    std::numeric_limits<std::uint32_t>::max());
    }

    // Agreed: the plan takes the patches, the indexes what a reader will meet.
    StretchVerdict Verdict(std::uint32_t lost) {
        std::sort(restored.begin(), restored.end(), [](const HeaderPatch& a, const HeaderPatch& b) {
            return a.position < b.position;
        });
        StretchVerdict verdict;
        verdict.agreed = true;
        if (!spans.empty())
            verdict.damageAt = spans.front().begin;
        if (!restored.empty() &&
            (verdict.damageAt == 0 || restored.front().position < verdict.damageAt))
            verdict.damageAt = restored.front().position;
        verdict.restored = std::move(restored);
        verdict.junk = std::move(junk);
        verdict.framesLost = lost + unaccounted;
        verdict.kept.reserve(chunk.listed.size() - lost);
        for (std::size_t entry = 0; entry < chunk.listed.size(); ++entry) {
            if (fate[entry] != Fate::Lost)
                verdict.kept.push_back(Listed(entry));
        }
        if (!earlier.empty()) {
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
            shortened.entries = IndexEntriesOf(verdict.kept.begin(), verdict.kept.end(), base);
            for (IndexEntry& entry : shortened.entries)
                entry.offset &= 0xFFFFFFFFu;
            verdict.shortened = std::move(shortened);
        }
        return verdict;
    }

    const ScanStretch& stretch;
    const ListingIndexChunk& chunk;
    const ZeroTest& holdsOnlyZeros;
    const std::uint64_t base;
    // Where the index chunk that the damage may have swallowed lay.
    const std::uint64_t slot;
    std::vector<SpanBounds> spans;
    std::vector<std::uint64_t> droppedFrames;
    Avi1Index earlier;
    bool slotPlaced = false;
    std::vector<Fate> fate;
    std::vector<HeaderPatch> restored;
    std::vector<JunkSpan> junk;
    std::uint32_t unaccounted = 0;
};

} // namespace

StretchVerdict JudgeStretch(const ScanStretch& stretch, const ListingIndexChunk& chunk,
                            const ZeroTest& holdsOnlyZeros) {
    return CStretchJudge(stretch, chunk, holdsOnlyZeros).Judge();
}
