#include "engine/clip_mender.h"
#include "engine/file_stream.h"
#include "platform/file_io.h"

#include <algorithm>

using namespace AVIFormat;

namespace {

// What the copy through this process takes at once; copies no longer than this (index
// chunks, short stretches) take that way alone, as one read and one write cost less than
// the calls a kernel copy makes around itself.
constexpr std::uint32_t CopyPieceSize = 64 * 1024;
// Where an index chunk keeps its base offset: behind the chunk header, the entry size,
// the index kind, the entry count and the chunk id.
constexpr std::uint64_t BaseOffsetField = 8 + 12;

} // namespace

// The recorder's index chunk moves with the frames it lists; in a later RIFF list they
// all lie `shift` bytes further on, and so does its base offset.
RepairResult CClipMender::CopyIndexChunk(std::size_t segment, std::uint64_t shift) {
    const std::uint64_t position = found.superIndex[segment].offset;
    const std::int64_t start = writer->Position();
    WaitForCopyBefore(static_cast<std::uint64_t>(start) + found.indexChunkLength);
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
void CClipMender::WaitForCopyBefore(std::uint64_t position) {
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

void CClipMender::CopyInput(std::uint64_t count) {
    copyBuffer.resize(CopyPieceSize);
    if (count > CopyPieceSize)
        count -= CopyInKernel(count);
    while (count != 0) {
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count, CopyPieceSize));
        reader->ReadBytes(copyBuffer.data(), piece);
        writer->WriteBytes(copyBuffer.data(), piece);
        count -= piece;
    }
}

// Movie data is by far the most of a recording: between two files on disk the kernel
// copies it without passing every byte through this process. Whatever it cannot copy
// is left to the piecewise copy, which then meets any fault on the side where it lies
// (a short input, a full disk) and reports it as it always does.
std::uint64_t CClipMender::CopyInKernel(std::uint64_t count) {
    const CFileStreamBuf* source = FileBufferOf(reader->Stream());
    const CFileStreamBuf* target = FileBufferOf(writer->Stream());
    if (source == nullptr || target == nullptr || !reader->Stream().good() ||
        !writer->Stream().good())
        return 0;
    std::uint64_t moved = 0;
    std::uint64_t copied = 0;
    while (moved < count &&
           platform::CopyFileRange(source->Handle(), target->Handle(), count - moved, copied) &&
           copied != 0)
        moved += copied;
    writer->CountCopied(moved);
    return moved;
}
