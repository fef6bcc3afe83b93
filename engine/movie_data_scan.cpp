#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/little_endian.h"
#include "engine/chunk_headers.h"
#include "engine/clip_mender.h"
#include "engine/file_stream.h"
#include "engine/footing_search.h"
#include "engine/index_chunk_slot.h"
#include "engine/index_entries.h"
#include "platform/file_io.h"
#include "platform/last_error.h"
#include "platform/populated_memory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

using namespace AVIFormat;

namespace {

constexpr std::uint32_t IndexEntriesPerBatch = 4096;

// Legacy index entries whose memory is asked for in one call.
constexpr std::size_t IndexPopulationStep = (256 * 1024) / sizeof(Avi1IndexEntry);

// How far the walk gets ahead of the copy behind it.
constexpr std::uint64_t CopyStep = 4u << 20;

// The shortest index chunk that the copy beside the scan moves into its new place.
constexpr std::uint32_t MovedIndexChunkLength = 4096;

// Index chunks up to this size are compared with the one before, so that their moves
// write only what differs; past it each is moved whole.
constexpr std::uint32_t MaxComparedIndexChunk = 1u << 20;
constexpr std::uint64_t CompareBlock = 4096;

// Of a file that takes more than one RIFF list, only the first list's bytes keep their
// positions; it ends near 1 GiB.
constexpr std::uint64_t FirstListCopyLimit = std::uint64_t{1} << 30;

} // namespace

// Walks the movie data chunk by chunk from the first frame. A chunk header is trusted for
// its size while its id is a chunk id and the chunk fits in the file. Where one does not,
// the search behind it looks for footing; without one the walk ends there, and everything
// from there on is dropped, as a cut drops it. An index chunk is the recorder's word on the
// frames before it, not the walk's master: one that cannot be read is damage like any
// other, and one whose entries the walk does not confirm is rewritten from the walk.
RepairResult CClipMender::ScanMovieData(IClipMenderClient* client) {
    MovieWalk walk;
    std::uint64_t& current = walk.current;
    ScanStretch& stretch = walk.stretch;
    CRecordingIds& ids = walk.ids;
    WalkedChunk& last = walk.last;
    std::uint32_t& smallestFrame = walk.smallestFrame;
    std::uint32_t& largestFrame = walk.largestFrame;
    current = MovieDataStart(static_cast<std::uint64_t>(reader->Position()));
    stretch.tailBase = current;
    CScanProgress progress(client, inputSize);

    // Input bytes before this are in the copy's queue.
    std::uint64_t queuedTo = current;
    CChunkHeaders headers(*reader);
    for (;;) {
        FourCC id = 0;
        std::uint32_t size = 0;
        if (!headers.ReadAt(current, id, size))
            break;
        const std::uint64_t roundedSize = PaddedSize(size);
        const std::uint64_t length = roundedSize + 8;
        const std::uint64_t next = current + length;

        // An index chunk of another length than the recording's is a frame whose id the
        // damage turned into an index chunk's, or an index chunk whose size it changed.
        const bool foreignIndexLength =
            IsIndexChunkId(id) && found.indexChunkLength != 0 && length != found.indexChunkLength;
        // Where the header itself checks out but its content does not, the search must
        // not find the same header again.
        bool unreadableIndexChunk = false;
        IndexHeader header;
        std::size_t listedFrom = found.avi1Index.size();
        if (next <= inputSize && IsChunkId(id) && !foreignIndexLength && IsIndexChunkId(id)) {
            const bool firstIndexChunk = found.indexChunkLength == 0;
            if (firstIndexChunk)
                found.indexChunkLength = static_cast<std::uint32_t>(length);
            std::uint32_t entriesRead = 0;
            const std::uint8_t* payload = headers.IndexChunkInUse(current + 8, size);
            if (payload == nullptr)
                reader->Seek(current + 8);
            if (!CollectIndexChunk(size, payload, next, header, entriesRead)) {
                unreadableIndexChunk = true;
                if (firstIndexChunk)
                    found.indexChunkLength = 0;
            }
        }

        if (next > inputSize || !IsChunkId(id) || foreignIndexLength || unreadableIndexChunk) {
            const PastDamage past =
                PassDamage(walk, id, size, length, unreadableIndexChunk, progress);
            if (past == PastDamage::Cancelled)
                return RepairResult::Cancelled;
            if (past == PastDamage::DataEnds)
                break;
            continue;
        }
        ids.Note(id);

        if (IsIndexChunkId(id)) {
            const bool confirmed =
                stretch.spans.empty() && ListedAsWalked(stretch.pending, listedFrom);
            if (confirmed) {
                IndexEntry entry;
                entry.offset = current;
                entry.size = found.indexChunkLength;
                entry.duration = static_cast<std::uint32_t>(found.avi1Index.size() - listedFrom);
                found.superIndex.push_back(entry);
            } else if (!SettleStretch(stretch, current, id, header, listedFrom)) {
                // The index chunk and the walk disagree: its entries or its base are
                // damaged, and the walk decides, as behind the last index chunk.
                found.avi1Index.resize(listedFrom);
                SettleFromWalk(stretch, current, id);
            }
            // The frames walked since the previous index chunk are the ones this chunk
            // lists, and they have just been entered from it.
            stretch = {};
            stretch.tailBase = next;
            last = {true, false, true, current, length};
            QueueIndexChunkMove(current, headers.Held(current, length));
        } else {
            // Only the recorder's own stream has frames: a "99dc" is a frame id the damage
            // changed, or another stream's chunk, and is stepped over as one.
            if (IsOwnFrameId(id)) {
                const auto frameSize = static_cast<std::uint32_t>(roundedSize);
                smallestFrame = largestFrame == 0 ? frameSize : std::min(smallestFrame, frameSize);
                largestFrame = std::max(largestFrame, frameSize);
                // The size as the header gives it, for the index chunk to confirm; the indexes
                // take it rounded, once the stretch is settled.
                stretch.pending.push_back(
                    {id, id == fourcc::KeyFrame ? Avi1FlagKeyframe : 0u, current, size});
            } else {
                if (IsStreamDataId(id))
                    found.undeclaredStreamData = true;
                if (found.indexChunkLength != 0 &&
                    stretch.others.size() < IndexChunkCapacity(found.indexChunkLength))
                    stretch.others.push_back(
                        {id, 0, current, static_cast<std::uint32_t>(roundedSize)});
            }
            last = {true, IsOwnFrameId(id), false, current, length};
        }
        current = next;
        if (current > queuedTo && current - queuedTo >= CopyStep)
            QueueCopy(queuedTo, current);
        if (progress.Reached(current))
            return RepairResult::Cancelled;
    }

    if (!stretch.spans.empty())
        current = SettleFromWalk(stretch, current, 0);
    current = FitTailToSuperIndex(stretch.pending, current);
    Avi1Index& pending = stretch.pending;
    for (Avi1IndexEntry& walked : pending)
        walked.chunkLength += walked.chunkLength & 1u;
    if (!pending.empty()) {
        found.tailIndex = IndexEntriesOf(pending.begin(), pending.end(), stretch.tailBase);
        for (const Avi1IndexEntry& walked : pending)
            found.maxFrameSize = std::max(found.maxFrameSize, walked.chunkLength);
        // Without index chunks the walked frames are all there is, and need no copy.
        if (found.avi1Index.empty())
            found.avi1Index = std::move(pending);
        else
            found.avi1Index.insert(found.avi1Index.end(), pending.begin(), pending.end());
    }
    if (!found.plan.Empty() || found.plan.firstDamage != 0)
        TallyDamage();
    found.frameCount = static_cast<std::uint32_t>(found.avi1Index.size());
    found.dataEnd = current;
    found.projectedOutputSize = found.dataEnd + TailChunksBehindData(PlannedIndexChunkLength()) +
                                8 + std::uint64_t{Avi1IndexEntrySize} * found.avi1Index.size();
    QueueCopy(queuedTo, found.dataEnd);
    movieCopy->CloseQueue();
    return RepairResult::Repaired;
}

// At a header the walk cannot use, the search behind it looks for footing. Found, the walk
// goes on there and the stretch keeps the place; not found, the data ends where the walk
// stands. `length` is what the header's size gives the chunk; `unreadableIndexChunk`, that
// the header was an index chunk's whose content did not check out.
PastDamage CClipMender::PassDamage(MovieWalk& walk, FourCC id, std::uint32_t size,
                                   std::uint64_t length, bool unreadableIndexChunk,
                                   CScanProgress& progress) {
    const WalkedChunk& last = walk.last;
    ScanStretch& stretch = walk.stretch;
    const std::uint64_t current = walk.current;
    // Bytes behind a frame that are no chunk header say that the frame's own size may be
    // the damaged field, sending the walk into its payload or short of its end: only an
    // index chunk can vouch for such a frame. Zeros that start right behind its payload
    // are a zeroed block or a preallocated tail instead.
    const bool frameInDoubt = last.valid && last.isFrame &&
                              last.position + last.length == current && !IsChunkId(id) &&
                              !(id == 0 && size == 0 && ZerosStartBehind(last));
    FootingQuery query;
    // The chunk before may be the damaged one, its size sending the walk too far or not
    // far enough: the search starts inside it. An index chunk of the recording's length
    // whose content is unreadable still ends where its length says: its header fields
    // hold ids and sizes that the search must not take for frames.
    const bool unreadableInPlace =
        unreadableIndexChunk && found.indexChunkLength != 0 && length == found.indexChunkLength;
    query.from = unreadableInPlace                                           ? current + length
                 : last.valid && !last.isIndexChunk && !unreadableIndexChunk ? last.position + 8
                                                                             : current + 2;
    query.end = inputSize;
    query.droppedFrom = current + 2;
    query.indexChunkLength = found.indexChunkLength;
    query.smallestFrame = walk.smallestFrame;
    query.largestFrame = walk.largestFrame;
    const Footing footing = FindFooting(reader->Stream(), query, walk.ids, progress);
    if (footing.result == SearchResult::Cancelled)
        return PastDamage::Cancelled;
    if (footing.result == SearchResult::NotFound) {
        found.recoverableDataDropped = footing.completeFrameSeen;
        if (frameInDoubt && !stretch.pending.empty() &&
            stretch.pending.back().chunkOffset == last.position) {
            stretch.pending.pop_back();
            found.plan.NoteDamage(last.position);
            ++found.plan.framesLost;
            walk.current = last.position;
        }
        return PastDamage::DataEnds;
    }
    // Damage right behind damage, with no frame walked between, is one place: what the
    // walk keeps of damage grows with the frames, not with the places.
    if (!stretch.spans.empty() && !last.valid)
        stretch.spans.back().resume = footing.position;
    else
        stretch.spans.push_back({current, footing.position, last, frameInDoubt});
    walk.last = {};
    walk.current = footing.position;
    return PastDamage::Resumed;
}

// The recorder's first frame lies right behind the slot it reserves for an index chunk at
// the start of the movie list. Where the header list shows that slot, the walk starts there,
// so that a damaged first frame is damage like any other instead of a later frame taken for
// the first, and the slot's length is that of every index chunk of the recording, so that a
// damaged one is told by its length even when it is the first the walk meets. Where the
// list cannot be walked, the first frame id found stands.
std::uint64_t CClipMender::MovieDataStart(std::uint64_t firstFrame) {
    found.movieStart = firstFrame;
    const std::uint64_t structural = headerLayout.movieDataAt;
    if (structural != 0 && structural <= firstFrame) {
        found.movieStart = structural;
        if (PlannedIndexChunkLength() == headerLayout.slotLength)
            found.indexChunkLength = headerLayout.slotLength;
    }
    reader->Seek(found.movieStart);
    return found.movieStart;
}

// The tail takes as many index chunks as its frames need, one in the slot of the recorder's
// last and the rest behind the data; the super index lists every one of them, so frames
// beyond what its room leaves would be in no index: the data ends in front of them, and
// they are lost as frames behind a cut are. Files past one RIFF list lay out their tail a
// list at a time. Gives the data's end.
std::uint64_t CClipMender::FitTailToSuperIndex(Avi1Index& tail, std::uint64_t end) {
    const std::uint64_t length = PlannedIndexChunkLength();
    const std::size_t perChunk = IndexChunkCapacity(length);
    const std::size_t chunks = SuperIndexCapacity(length);
    if (end - 8 > std::numeric_limits<std::uint32_t>::max() || perChunk == 0 ||
        found.superIndex.size() > chunks)
        return end;
    const std::uint64_t room = std::uint64_t{perChunk} * (chunks - found.superIndex.size());
    if (tail.size() <= room)
        return end;
    // The first frame the indexes cannot list, and everything behind it, is cut off.
    const auto kept = static_cast<std::size_t>(room);
    found.plan.NoteDamage(tail[kept].chunkOffset);
    found.plan.framesLost += static_cast<std::uint32_t>(tail.size() - kept);
    found.recoverableDataDropped = true;
    end = tail[kept].chunkOffset;
    tail.resize(kept);
    return end;
}

// Whether the zeros at the end of `frame` start right behind its payload: its last byte
// (the pad byte aside) is not zero. An empty frame, or one whose payload ends in zeros,
// may be zeros over its size field and payload alike.
bool CClipMender::ZerosStartBehind(const WalkedChunk& frame) {
    const std::uint64_t payload = frame.length - 8;
    if (payload == 0)
        return false;
    std::uint8_t bytes[2] = {};
    const std::uint64_t from = frame.position + 8 + payload - 2 * (payload >= 2);
    reader->ReadBytesAt(from, bytes, payload >= 2 ? 2 : 1);
    // The pad byte of an odd payload is zero whatever the payload holds.
    return bytes[0] != 0 || (payload >= 2 && bytes[1] != 0);
}

// Whether the entries avi1Index[listedFrom, end) name exactly the recorder's frames the walk
// met since the previous index chunk, in order, with their sizes and key flags: the index
// chunk is then taken as it is. Frames of other streams are no concern of the recorder's
// index, and are left out as they always were.
bool CClipMender::ListedAsWalked(const Avi1Index& walked, std::size_t listedFrom) const {
    std::size_t listed = listedFrom;
    for (const Avi1IndexEntry& frame : walked) {
        if (!IsOwnFrameId(frame.ckid))
            continue;
        if (listed == found.avi1Index.size())
            return false;
        const Avi1IndexEntry& entry = found.avi1Index[listed++];
        if (entry.chunkOffset != frame.chunkOffset || entry.ckid != frame.ckid ||
            entry.chunkLength != frame.chunkLength)
            return false;
    }
    return listed == found.avi1Index.size();
}

// Each index chunk moves one place forward, into the place of the one before it or the
// chunk reserved in front of the first frame, which the copy beside the scan first
// copied as it was.
void CClipMender::QueueIndexChunkMove(std::uint64_t position, const std::uint8_t* inMemory) {
    // Short index chunks cost the writer a read and a write each; moving them here would
    // only keep a record of each, however many a file holds.
    if (!movieCopy->Active() || found.indexChunkLength < MovedIndexChunkLength ||
        found.superIndex.empty() || found.superIndex.back().offset != position)
        return;
    const std::uint64_t slot = IndexChunkSlot(found.movieStart, found.indexChunkLength,
                                              found.superIndex, found.superIndex.size() - 1);
    if (slot + found.indexChunkLength <= CopyLimit())
        movieCopy->QueueMove(position, slot, found.indexChunkLength,
                             IndexChunkChange(position, slot, inMemory));
}

// How much of the index chunk at `position` must be written over the one before it, which
// the copy in place puts into `slot`: up to the last byte that differs. A recorder
// reserves index chunks far larger than the entries it has written into them, and the
// unused rest is the same in every one. All of it where the chunk before is not known.
// The chunk is taken from the walk's block where that holds it (`inMemory`), else read.
std::uint64_t CClipMender::IndexChunkChange(std::uint64_t position, std::uint64_t slot,
                                            const std::uint8_t* inMemory) {
    const std::uint32_t length = found.indexChunkLength;
    const CFileStreamBuf* file = FileBufferOf(reader->Stream());
    if (file == nullptr || length > MaxComparedIndexChunk)
        return length;
    try {
        scratch.indexChunkBytes.resize(length);
    } catch (const std::bad_alloc&) {
        return length;
    }
    bool read = inMemory != nullptr;
    if (read) {
        std::memcpy(scratch.indexChunkBytes.data(), inMemory, length);
    } else {
        std::uint32_t transferred = 0;
        read = platform::ReadFileAt(file->Handle(), scratch.indexChunkBytes.data(), length,
                                    position, transferred) &&
               transferred == length;
    }
    // A position is kept only for a chunk read whole, of this repair's one chunk length.
    const bool before = read && scratch.movedIndexChunkAt == slot;
    std::uint64_t change = length;
    if (before) {
        change = 0;
        for (std::uint64_t end = length; end != 0 && change == 0;) {
            const std::uint64_t begin = end > CompareBlock ? end - CompareBlock : 0;
            if (std::memcmp(scratch.indexChunkBytes.data() + begin,
                            scratch.movedIndexChunk.data() + begin, end - begin) != 0) {
                change = end;
                while (scratch.indexChunkBytes[change - 1] == scratch.movedIndexChunk[change - 1])
                    --change;
            }
            end = begin;
        }
    }
    scratch.movedIndexChunk.swap(scratch.indexChunkBytes);
    scratch.movedIndexChunkAt = read ? position : 0;
    return change;
}

std::uint64_t CClipMender::CopyLimit() const noexcept {
    return inputSize - 8 <= std::numeric_limits<std::uint32_t>::max() ? inputSize
                                                                      : FirstListCopyLimit;
}

// Hands the walked bytes [queuedTo, to) to the copy that runs beside the scan, if any.
void CClipMender::QueueCopy(std::uint64_t& queuedTo, std::uint64_t to) {
    if (to <= queuedTo)
        return;
    const std::uint64_t limit = CopyLimit();
    if (queuedTo < limit)
        movieCopy->Queue(queuedTo, std::min(to, limit));
    queuedTo = to;
}

// The legacy index grows with the walk. Doubled each time it is full, it would be copied
// and its memory touched for the first time a dozen times over in a recording of small
// frames; it grows instead to what the frames walked so far promise for the whole file,
// but by at most four times at once, so that a misleading start costs no more memory
// than doubling twice.
void CClipMender::GrowLegacyIndex(std::size_t more, std::uint64_t walked) {
    const std::size_t needed = found.avi1Index.size() + more;
    if (needed > found.avi1Index.capacity() && walked > found.movieStart && inputSize > walked) {
        const double promised = static_cast<double>(needed) *
                                static_cast<double>(inputSize - found.movieStart) /
                                static_cast<double>(walked - found.movieStart);
        const double bounded = std::min(promised * 1.02, static_cast<double>(needed) * 4.0);
        // Not reserve(): it would move the entries into pages that fault one at a time.
        Avi1Index grown;
        grown.reserve(std::max(needed, static_cast<std::size_t>(bounded)));
        platform::PopulateForWriting(grown.data(), found.avi1Index.size() * sizeof(Avi1IndexEntry));
        grown.assign(found.avi1Index.begin(), found.avi1Index.end());
        found.avi1Index.swap(grown);
    }
    PopulateLegacyIndex(needed);
}

// A recording of small frames has megabytes of legacy index. The pages the next entries
// go to get their memory a stretch at a time rather than a fault at a time, no further
// than the storage reaches, so the peak stays where the entries put it.
void CClipMender::PopulateLegacyIndex(std::size_t entries) {
    if (found.avi1Index.data() != scratch.populatedIndex) {
        scratch.populatedIndex = found.avi1Index.data();
        scratch.populatedEntries = found.avi1Index.size();
    }
    if (entries <= scratch.populatedEntries)
        return;
    const std::size_t upTo =
        std::min(found.avi1Index.capacity(),
                 std::max(entries, scratch.populatedEntries + IndexPopulationStep));
    platform::PopulateForWriting(found.avi1Index.data() + scratch.populatedEntries,
                                 (upTo - scratch.populatedEntries) * sizeof(Avi1IndexEntry));
    scratch.populatedEntries = upTo;
}

// An index chunk's entries are taken only as far as its own size holds them. Entries read
// from the bytes behind the chunk would let every small index chunk claim the rest of the
// file, and what the scan keeps grow with the square of the file's size.
bool CClipMender::CollectIndexChunk(std::uint32_t payloadSize, const std::uint8_t* inMemory,
                                    std::uint64_t walked, IndexHeader& header,
                                    std::uint32_t& entriesRead) {
    entriesRead = 0;
    if (payloadSize < IndexHeaderSize)
        return false;
    if (inMemory != nullptr)
        LoadIndexHeader(inMemory, header);
    else
        reader->ReadIndexHeader(header);
    if (header.indexType != IndexOfChunks || header.is2Field || !IsVideoFrameId(header.chunkId))
        return false;
    const std::uint32_t entrySize = IndexEntrySize(header.indexType, header.is2Field);
    if (header.entriesInUse > (payloadSize - IndexHeaderSize) / entrySize)
        return false;
    // Computed as the file's arithmetic wraps: a damaged base gives a position that no
    // frame has, never a fault.
    const std::uint64_t base = header.baseOffset - 8;
    const auto collect = [this, base](const IndexEntry& entry) {
        ++found.frameCount;
        found.maxFrameSize = std::max(found.maxFrameSize, entry.size);
        found.avi1Index.push_back({entry.isKeyFrame ? fourcc::KeyFrame : fourcc::DeltaFrame,
                                   entry.isKeyFrame ? Avi1FlagKeyframe : 0u, base + entry.offset,
                                   entry.size});
    };
    entriesRead = header.entriesInUse;
    GrowLegacyIndex(header.entriesInUse, walked);
    if (inMemory != nullptr) {
        for (std::uint32_t i = 0; i < header.entriesInUse; ++i)
            collect(
                LoadIndexEntry(header, inMemory + IndexHeaderSize + std::size_t{i} * entrySize));
        return true;
    }
    // In batches, so that nothing but the legacy index grows with the chunk.
    std::vector<IndexEntry> entries;
    for (std::uint32_t left = header.entriesInUse; left != 0;) {
        const std::uint32_t count = std::min(left, IndexEntriesPerBatch);
        entries.clear();
        reader->ReadIndexEntries(header, count, entries);
        std::for_each(entries.begin(), entries.end(), collect);
        left -= count;
    }
    return true;
}
