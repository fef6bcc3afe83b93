#include "engine/avi_format/chunk_layout.h"
#include "engine/clip_mender.h"
#include "engine/index_entries.h"
#include "engine/stretch_verdict.h"

#include <algorithm>
#include <limits>

using namespace AVIFormat;

namespace {

constexpr std::uint64_t ZeroCheckBlock = 64 * 1024;

} // namespace

// A stretch with damage in it has reached the recorder's index chunk at `indexPosition`,
// whose entries are avi1Index[listedFrom, end): the plan and the indexes take what the
// index chunk makes of it. False when the entries and the walk disagree.
bool CClipMender::SettleStretch(ScanStretch& stretch, std::uint64_t indexPosition, FourCC indexId,
                                const IndexHeader& header, std::size_t listedFrom) {
    ListingIndexChunk chunk{indexPosition, indexId, header, found.indexChunkLength,
                            std::span<const Avi1IndexEntry>(found.avi1Index).subspan(listedFrom)};
    StretchVerdict verdict =
        JudgeStretch(stretch, chunk, [this](std::uint64_t from, std::uint64_t count) {
            return HoldsOnlyZeros(from, count);
        });
    if (!verdict.agreed)
        return false;
    if (verdict.damageAt != 0)
        found.plan.NoteDamage(verdict.damageAt);
    found.plan.restoredHeaders.insert(found.plan.restoredHeaders.end(), verdict.restored.begin(),
                                      verdict.restored.end());
    found.plan.junkSpans.insert(found.plan.junkSpans.end(), verdict.junk.begin(),
                                verdict.junk.end());
    found.plan.framesLost += verdict.framesLost;
    found.avi1Index.resize(listedFrom);
    if (!verdict.earlier.empty())
        AddIndexChunk(verdict.slot, fourcc::Ix00, verdict.earlier.begin(), verdict.earlier.end(),
                      verdict.slot + found.indexChunkLength);
    if (verdict.shortened)
        found.plan.rewrittenIndexChunks.push_back(std::move(*verdict.shortened));
    found.superIndex.push_back({indexPosition, 0, found.indexChunkLength,
                                static_cast<std::uint32_t>(verdict.kept.size()), false});
    found.avi1Index.insert(found.avi1Index.end(), verdict.kept.begin(), verdict.kept.end());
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
    chunk.header = StandardIndexHeader(static_cast<std::size_t>(last - first),
                                       first == last ? emptyBase : first->chunkOffset);
    chunk.entries = IndexEntriesOf(first, last, chunk.header.baseOffset);
    for (IndexEntry& entry : chunk.entries) {
        // Walked frames are indexed with their pad byte, as the tail's are.
        entry.size = static_cast<std::uint32_t>(PaddedSize(entry.size));
        found.avi1Index.push_back(*first++);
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
