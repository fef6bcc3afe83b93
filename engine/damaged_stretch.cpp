#include "engine/avi_format/chunk_layout.h"
#include "engine/clip_mender.h"

#include <algorithm>
#include <limits>

using namespace AVIFormat;

namespace {

constexpr std::uint32_t StandardEntrySize = 8;
constexpr std::size_t NotListed = std::numeric_limits<std::size_t>::max();
constexpr std::uint64_t ZeroCheckBlock = 64 * 1024;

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

// A stretch with damage in it has reached the recorder's index chunk at `indexPosition`,
// whose entries are avi1Index[listedFrom, end). Its entries say where each frame lies:
// frames inside the damage get their headers back, whatever else the damage holds becomes
// JUNK, and frames the walk met that it does not list (those of an earlier index chunk that
// the damage swallowed) get a new index chunk where that one was. False when the entries
// and the walk disagree.
bool CClipMender::SettleStretch(ScanStretch& stretch, std::uint64_t indexPosition, FourCC indexId,
                                const IndexHeader& header, std::size_t listedFrom) {
    const auto listedBegin = found.avi1Index.begin() + static_cast<std::ptrdiff_t>(listedFrom);
    const std::size_t listedCount = found.avi1Index.size() - listedFrom;
    for (std::size_t i = 1; i < listedCount; ++i) {
        if (listedBegin[static_cast<std::ptrdiff_t>(i)].chunkOffset <=
            listedBegin[static_cast<std::ptrdiff_t>(i - 1)].chunkOffset)
            return false;
    }
    const auto firstListedFrom = [&](std::uint64_t position) {
        return static_cast<std::size_t>(
            std::lower_bound(listedBegin, found.avi1Index.end(), position,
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
    const std::uint64_t swallowedSlot = header.baseOffset - found.indexChunkLength;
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
    const std::uint64_t base = header.baseOffset;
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
    const std::uint64_t length = found.indexChunkLength;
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
                   : indexPosition;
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
                 HoldsOnlyZeros(listed.chunkOffset + ChunkHeaderSize, listed.chunkLength)))
                continue;
            if (!fill(at, listed.chunkOffset))
                return false;
            layout.restored.push_back({listed.chunkOffset, listed.ckid, listed.chunkLength});
            fate[entry] = Fate::Restored;
            at = end;
            restoredUpTo = end;
        }
        if (at < span.end && !fill(at, span.end))
            return false;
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
            return false;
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
            [](const Avi1IndexEntry& chunk, std::uint64_t at) { return chunk.chunkOffset < at; });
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
            return false;
        ++lost;
    }
    if (needsSlot &&
        (!slotPlaced || earlier.size() > (length - IndexChunkHeaderSize) / StandardEntrySize ||
         earlier.back().chunkOffset + ChunkHeaderSize - earlier.front().chunkOffset >
             std::numeric_limits<std::uint32_t>::max()))
        return false;

    // Agreed: the plan takes the patches, the indexes what a reader will meet.
    std::sort(layout.restored.begin(), layout.restored.end(),
              [](const HeaderPatch& a, const HeaderPatch& b) { return a.position < b.position; });
    if (!spans.empty())
        found.plan.NoteDamage(spans.front().begin);
    if (!layout.restored.empty())
        found.plan.NoteDamage(layout.restored.front().position);
    found.plan.restoredHeaders.insert(found.plan.restoredHeaders.end(), layout.restored.begin(),
                                      layout.restored.end());
    found.plan.junkSpans.insert(found.plan.junkSpans.end(), layout.junk.begin(), layout.junk.end());
    found.plan.framesLost += lost + layout.unaccounted;

    Avi1Index listed;
    listed.reserve(listedCount - lost);
    for (std::size_t entry = 0; entry < listedCount; ++entry) {
        if (fate[entry] != Fate::Lost)
            listed.push_back(listedBegin[static_cast<std::ptrdiff_t>(entry)]);
    }
    found.avi1Index.resize(listedFrom);
    if (needsSlot)
        AddIndexChunk(slot, fourcc::Ix00, earlier.begin(), earlier.end(), slot + length);
    if (lost != 0) {
        RewrittenIndexChunk shortened;
        shortened.position = indexPosition;
        shortened.id = indexId;
        shortened.header = header;
        shortened.header.entriesInUse = static_cast<std::uint32_t>(listed.size());
        for (const Avi1IndexEntry& frame : listed) {
            IndexEntry entry;
            // As the recorder counted it, from its base offset and in 32 bits.
            entry.offset =
                (frame.chunkOffset - (header.baseOffset - ChunkHeaderSize)) & 0xFFFFFFFFu;
            entry.size = frame.chunkLength;
            entry.isKeyFrame = (frame.flags & Avi1FlagKeyframe) != 0;
            shortened.entries.push_back(entry);
        }
        found.plan.rewrittenIndexChunks.push_back(std::move(shortened));
    }
    found.superIndex.push_back({indexPosition, 0, found.indexChunkLength,
                                static_cast<std::uint32_t>(listed.size()), false});
    found.avi1Index.insert(found.avi1Index.end(), listed.begin(), listed.end());
    return true;
}

// An index chunk the plan writes at `position` for the walked frames [first, last), in
// place of a damaged one or in a slot that damage left: the superIndex and the legacy index
// take them in file order. `emptyBase` is the base offset of a chunk without frames.
void CClipMender::AddIndexChunk(std::uint64_t position, FourCC id, Avi1Index::const_iterator first,
                                Avi1Index::const_iterator last, std::uint64_t emptyBase) {
    RewrittenIndexChunk chunk;
    chunk.position = position;
    chunk.id = id;
    chunk.header.longsPerEntry = 2;
    chunk.header.indexType = IndexOfChunks;
    chunk.header.entriesInUse = static_cast<std::uint32_t>(last - first);
    chunk.header.chunkId = fourcc::KeyFrame;
    chunk.header.baseOffset = first == last ? emptyBase : first->chunkOffset;
    for (auto frame = first; frame != last; ++frame) {
        IndexEntry entry;
        entry.offset = frame->chunkOffset + ChunkHeaderSize - chunk.header.baseOffset;
        // Walked frames are indexed with their pad byte, as the tail's are.
        entry.size = static_cast<std::uint32_t>(PaddedSize(frame->chunkLength));
        entry.isKeyFrame = (frame->flags & Avi1FlagKeyframe) != 0;
        chunk.entries.push_back(entry);
        found.avi1Index.push_back(*frame);
        found.avi1Index.back().chunkLength = entry.size;
    }
    found.superIndex.push_back(
        {position, 0, found.indexChunkLength, chunk.header.entriesInUse, false});
    found.plan.rewrittenIndexChunks.push_back(std::move(chunk));
}

// Damage that no index chunk accounts for: behind the last one (`anchorId` 0, `end` the end
// of the data), or before an index chunk at `end` whose entries the walk does not confirm
// (`anchorId` its id; it is rewritten from the walk). The walk decides: every span becomes
// JUNK, a chunk whose size sent the walk past the footing or short of it goes with it, and
// the frames walked are kept. Where they are more than one index chunk lists, further index
// chunks take slots inside the JUNK; before an index chunk, a frame that none of them has
// room for is lost. Gives the data's end.
std::uint64_t CClipMender::SettleFromWalk(ScanStretch& stretch, std::uint64_t end,
                                          FourCC anchorId) {
    Avi1Index& frames = stretch.pending;
    const auto frameAt = [&frames](std::uint64_t position) {
        return std::lower_bound(
            frames.begin(), frames.end(), position,
            [](const Avi1IndexEntry& frame, std::uint64_t at) { return frame.chunkOffset < at; });
    };
    std::vector<std::uint64_t> droppedFrames;
    std::vector<JunkSpan> junk;
    std::uint64_t cut = std::numeric_limits<std::uint64_t>::max();
    for (const DamageSpan& span : stretch.spans) {
        bool drop = span.BeforeOvershoots();
        std::uint64_t begin = drop ? span.before.position : span.stop;
        std::uint64_t resume = span.resume;
        // A gap too short to frame: the chunk before ends short of the footing, so its size
        // is the damaged field. Where there is none, the frame at the footing goes instead.
        // Such a stretch holds that frame and nothing else: it is counted, not passed. A
        // frame in doubt goes too, whatever the gap.
        const bool shortGap = resume - begin < ChunkHeaderSize;
        if ((shortGap || span.beforeInDoubt) && span.before.valid && !span.before.isIndexChunk) {
            drop = true;
            begin = span.before.position;
        }
        if (resume - begin < ChunkHeaderSize) {
            const auto behind = frameAt(resume);
            if (behind == frames.end() || behind->chunkOffset != resume) {
                cut = span.stop;
                end = span.stop;
                found.recoverableDataDropped = true;
                break;
            }
            droppedFrames.push_back(resume);
            resume += ChunkHeaderSize + PaddedSize(behind->chunkLength);
        }
        if (drop && span.before.isFrame)
            droppedFrames.push_back(span.before.position);
        junk.push_back({begin, resume - begin});
        found.plan.NoteDamage(begin);
        // A frame that claims bytes behind the footing held all there is up to it: the
        // stretch is that frame, counted as lost.
        if (!shortGap && !span.BeforeOvershoots()) {
            ++found.plan.uncountedStretches;
            found.plan.uncountedBytes += resume - begin;
        }
    }
    std::sort(droppedFrames.begin(), droppedFrames.end());
    found.plan.framesLost += static_cast<std::uint32_t>(droppedFrames.size());
    std::erase_if(frames, [&](const Avi1IndexEntry& frame) {
        return frame.chunkOffset >= cut ||
               std::binary_search(droppedFrames.begin(), droppedFrames.end(), frame.chunkOffset);
    });
    stretch.spans.clear();

    // Where one index chunk cannot list the frames, a JUNK span that can hold one whole
    // takes the next, as late as the frames allow, so that as few as need be are written.
    // Without an index chunk in the recording, the one the writer will make decides.
    const std::uint64_t length = PlannedIndexChunkLength();
    const std::size_t capacity = IndexChunkCapacity(length);
    const auto hosts = [length](const JunkSpan& span) {
        return length != 0 && span.length >= length &&
               (span.length == length ||
                (span.length - length >= ChunkHeaderSize && (span.length - length) % 2 == 0));
    };
    const auto framesBefore = [&](std::uint64_t position) {
        return static_cast<std::size_t>(frameAt(position) - frames.begin());
    };
    std::vector<JunkSpan> laid;
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    Avi1Index overflow;
    std::size_t segmentStart = 0;
    // Frames past what their index chunk has room for become JUNK, and are lost. The tail
    // behind the last index chunk is not capped here: the writer gives it as many index
    // chunks as it needs behind the data.
    const auto closeSegment = [&](std::size_t segmentEnd, bool capped) {
        std::size_t keptEnd = segmentEnd;
        if (capped && length != 0 && segmentEnd - segmentStart > capacity) {
            keptEnd = segmentStart + capacity;
            overflow.insert(overflow.end(), frames.begin() + static_cast<std::ptrdiff_t>(keptEnd),
                            frames.begin() + static_cast<std::ptrdiff_t>(segmentEnd));
        }
        segments.emplace_back(segmentStart, keptEnd);
        segmentStart = segmentEnd;
    };
    std::vector<std::uint64_t> slots;
    for (std::size_t j = 0; j < junk.size(); ++j) {
        if (capacity != 0 && hosts(junk[j])) {
            std::size_t upToNext = frames.size();
            for (std::size_t k = j + 1; k < junk.size(); ++k) {
                if (hosts(junk[k])) {
                    upToNext = framesBefore(junk[k].position);
                    break;
                }
            }
            if (upToNext - segmentStart > capacity) {
                closeSegment(framesBefore(junk[j].position), true);
                slots.push_back(junk[j].position);
                if (junk[j].length > length)
                    laid.push_back({junk[j].position + length, junk[j].length - length});
                continue;
            }
        }
        laid.push_back(junk[j]);
    }
    closeSegment(frames.size(), anchorId != 0);
    for (const Avi1IndexEntry& frame : overflow) {
        laid.push_back({frame.chunkOffset, ChunkHeaderSize + PaddedSize(frame.chunkLength)});
        found.plan.NoteDamage(frame.chunkOffset);
    }
    found.plan.framesLost += static_cast<std::uint32_t>(overflow.size());
    std::sort(laid.begin(), laid.end(),
              [](const JunkSpan& a, const JunkSpan& b) { return a.position < b.position; });
    found.plan.junkSpans.insert(found.plan.junkSpans.end(), laid.begin(), laid.end());

    const auto segmentBegin = [&](std::size_t s) {
        return frames.begin() + static_cast<std::ptrdiff_t>(segments[s].first);
    };
    const auto segmentEnd = [&](std::size_t s) {
        return frames.begin() + static_cast<std::ptrdiff_t>(segments[s].second);
    };
    if (!slots.empty())
        found.indexChunkLength = static_cast<std::uint32_t>(length);
    for (std::size_t s = 0; s < slots.size(); ++s)
        AddIndexChunk(slots[s], fourcc::Ix00, segmentBegin(s), segmentEnd(s), slots[s] + length);
    const std::size_t last = slots.size();
    if (anchorId != 0) {
        found.plan.NoteDamage(end);
        AddIndexChunk(end, anchorId, segmentBegin(last), segmentEnd(last), end + length);
        frames.clear();
        return end;
    }
    Avi1Index tail(segmentBegin(last), segmentEnd(last));
    frames.swap(tail);
    if (!slots.empty())
        stretch.tailBase = slots.back() + length;
    return end;
}

// Whether the `count` bytes at `from` are all zero: a frame of nothing but zeros is one the
// damage took, whatever its header said.
bool CClipMender::HoldsOnlyZeros(std::uint64_t from, std::uint64_t count) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(count, ZeroCheckBlock)));
    reader->Seek(from);
    for (std::uint64_t left = count; left != 0;) {
        const std::uint64_t piece = std::min<std::uint64_t>(left, block.size());
        reader->ReadBytes(block.data(), piece);
        if (std::any_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(piece),
                        [](std::uint8_t byte) { return byte != 0; }))
            return false;
        left -= piece;
    }
    return true;
}

// Once damage changed what the indexes list: the largest frame among those kept, and how
// many of them lie behind the first damage.
void CClipMender::TallyDamage() {
    found.maxFrameSize = 0;
    found.plan.framesRecovered = 0;
    for (const Avi1IndexEntry& entry : found.avi1Index) {
        found.maxFrameSize = std::max(found.maxFrameSize, entry.chunkLength);
        if (found.plan.firstDamage != 0 && entry.chunkOffset >= found.plan.firstDamage)
            ++found.plan.framesRecovered;
    }
}
