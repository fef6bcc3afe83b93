#include "engine/clip_mender.h"
#include "engine/index_chunk_slot.h"

using namespace AVIFormat;

namespace {

// Where an index chunk keeps its base offset: behind the chunk header, the entry size,
// the index kind, the entry count and the chunk id.
constexpr std::uint64_t BaseOffsetField = 8 + 12;

} // namespace

std::uint64_t CClipMender::TailSlot() const noexcept {
    return IndexChunkSlot(found.movieStart, found.indexChunkLength, found.superIndex,
                          found.superIndex.size());
}

std::vector<std::uint64_t> CClipMender::TailFramePositions() const {
    // The tail's offsets count from the first chunk behind the slot, to the payload.
    const std::uint64_t tailBase = TailSlot() + found.indexChunkLength;
    std::vector<std::uint64_t> positions;
    positions.reserve(found.tailIndex.size());
    for (const IndexEntry& entry : found.tailIndex)
        positions.push_back(tailBase + entry.offset - 8);
    return positions;
}

// After each segment the writer reports where it stands; the poll follows every report
// but the one that ends the file.
bool CClipMender::ReportWritten(std::uint64_t written, bool poll, IClipMenderClient* client) {
    if (client == nullptr)
        return false;
    client->ReportProgress(50.0 + 50.0 * static_cast<double>(written) /
                                      static_cast<double>(found.projectedOutputSize));
    return poll && client->IsCancelRequested();
}

// The recorder's index chunk moves with the frames it lists; in a later RIFF list they
// all lie `shift` bytes further on, and so does its base offset.
RepairResult CClipMender::CopyIndexChunk(std::size_t segment, std::uint64_t shift) {
    const std::uint64_t position = found.superIndex[segment].offset;
    const std::int64_t start = writer->Position();
    SettleCopyBefore(static_cast<std::uint64_t>(start) + found.indexChunkLength);
    if (const RewrittenIndexChunk* rewrite = found.plan.RewriteAt(position)) {
        IndexHeader header = rewrite->header;
        header.baseOffset += shift;
        return WriteReservedIndex(rewrite->id, header, rewrite->entries, found.indexChunkLength);
    }
    if (shift == 0 &&
        movieCopy->Moved(position, static_cast<std::uint64_t>(start), found.indexChunkLength)) {
        writer->SkipWritten(found.indexChunkLength);
        return RepairResult::Repaired;
    }
    std::uint64_t base = 0;
    if (shift != 0) {
        reader->Seek(position + BaseOffsetField);
        base = reader->ReadUInt64();
    }
    reader->Seek(position);
    CopyInput(found.indexChunkLength);
    if (shift != 0)
        writer->PatchUInt64At(start + static_cast<std::int64_t>(BaseOffsetField), base + shift);
    return RepairResult::Repaired;
}

// The restored frame headers and the JUNK chunks go over the bytes as they were copied: the
// input is never written, and the output gets each of them at the place of the byte it
// covers.
void CClipMender::CopyMovieData(std::uint64_t from, std::uint64_t to, std::uint64_t shift) {
    if (CopiedDuringScan(from, to, shift)) {
        writer->SkipWritten(to - from);
    } else {
        reader->Seek(from);
        CopyInput(to - from);
    }
    if (found.plan.Empty())
        return;
    for (const HeaderPatch& header : found.plan.HeadersWithin(from, to))
        writer->PatchUInt64At(static_cast<std::int64_t>(header.position + shift),
                              std::uint64_t{header.id} | std::uint64_t{header.size} << 32);
}

// The copy during the scan writes at input positions, and the writer must not write where
// it is still to come.
void CClipMender::SettleCopyBefore(std::uint64_t position) {
    movieCopy->WaitPast(position);
}

// Whether the input bytes [from, to) are in the output at their place already. Only the
// first RIFF list keeps input positions: at the first byte that moves, the copy ends.
bool CClipMender::CopiedDuringScan(std::uint64_t from, std::uint64_t to, std::uint64_t shift) {
    if (shift != 0) {
        EndCopyDuringScan();
        return false;
    }
    movieCopy->WaitPast(to);
    return movieCopy->Holds(from, to);
}

void CClipMender::EndCopyDuringScan() {
    movieCopy->Stop();
    movieCopy = &noCopy;
}

// A new standard index chunk for the tail frames [firstFrame, endFrame), whose offsets
// count from `origin`, the first chunk behind it, which lies `shift` bytes further on in
// the file.
RepairResult CClipMender::WriteTailIndex(std::size_t firstFrame, std::size_t endFrame,
                                         std::uint64_t origin, std::uint64_t shift) {
    SettleCopyBefore(static_cast<std::uint64_t>(writer->Position()) + found.indexChunkLength);
    // The tail's offsets count from the first chunk behind its own slot.
    const std::uint64_t tailBase = TailSlot() + found.indexChunkLength;
    std::vector<IndexEntry> entries(
        found.tailIndex.begin() + static_cast<std::ptrdiff_t>(firstFrame),
        found.tailIndex.begin() + static_cast<std::ptrdiff_t>(endFrame));
    for (IndexEntry& entry : entries)
        entry.offset = tailBase + entry.offset - origin;
    IndexHeader header;
    header.longsPerEntry = 2;
    header.indexType = IndexOfChunks;
    header.is2Field = false;
    header.entriesInUse = static_cast<std::uint32_t>(entries.size());
    header.chunkId = fourcc::KeyFrame;
    header.baseOffset = origin + shift;
    return WriteReservedIndex(fourcc::Ix00, header, entries, found.indexChunkLength);
}

// The movie data as the extended layout lays it out: the first RIFF list ends with the
// legacy index of its own frames, and every later one is a RIFF "AVIX" list with a
// movie list of its own.
RepairResult CClipMender::WriteExtendedMovieData(IClipMenderClient* client) {
    const std::uint64_t length = found.indexChunkLength;
    const std::uint64_t tailSlot = TailSlot();
    const std::vector<RiffPart>& parts = outputLayout.extendedLayout.parts;
    for (std::size_t r = 0; r < parts.size(); ++r) {
        const RiffPart& part = parts[r];
        const bool lastPart = r + 1 == parts.size();
        if (r != 0) {
            writer->BeginList(fourcc::Avix);
            writer->BeginList(fourcc::Movi);
        }
        if (part.tailIndexInserted) {
            if (const RepairResult result =
                    WriteTailIndex(part.firstTailFrame, part.endTailFrame, part.begin, part.shift);
                result != RepairResult::Repaired)
                return result;
            CopyMovieData(part.begin, part.end, part.shift);
            if (ReportWritten(part.end + part.shift, !lastPart, client))
                return RepairResult::Cancelled;
        }
        for (std::size_t k = part.firstSegment; k < part.endSegment; ++k) {
            if (const RepairResult result = CopyIndexChunk(k, part.shift);
                result != RepairResult::Repaired)
                return result;
            const std::uint64_t in =
                k == 0 ? found.movieStart : found.superIndex[k - 1].offset + length;
            CopyMovieData(in, found.superIndex[k].offset, part.shift);
            if (ReportWritten(found.superIndex[k].offset + part.shift, true, client))
                return RepairResult::Cancelled;
        }
        if (!found.tailIndex.empty() && part.begin <= tailSlot && tailSlot < part.end) {
            const std::uint64_t tailBase = tailSlot + length;
            if (const RepairResult result =
                    WriteTailIndex(part.firstTailFrame, part.endTailFrame, tailBase, part.shift);
                result != RepairResult::Repaired)
                return result;
            CopyMovieData(tailBase, part.end, part.shift);
            if (ReportWritten(part.end + part.shift, !lastPart, client))
                return RepairResult::Cancelled;
        }
        // Nothing behind the first list's movie data keeps its input position.
        EndCopyDuringScan();
        writer->EndList();
        if (r == 0) {
            // A reader of plain AVI sees the first list alone, and its own frames in it.
            Avi1Index firstList;
            firstList.reserve(outputLayout.extendedLayout.firstListFrames);
            for (const Avi1IndexEntry& entry : found.avi1Index) {
                if (entry.chunkOffset < part.end)
                    firstList.push_back(entry);
            }
            writer->WriteAvi1Index(firstList);
        }
        writer->EndList();
    }
    return RepairResult::Repaired;
}
