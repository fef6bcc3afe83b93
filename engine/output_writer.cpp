#include "engine/clip_mender.h"
#include "engine/engine_edge.h"
#include "engine/file_stream.h"

using namespace AVIFormat;

// The writer lays the repaired file out: the headers and indexes it writes new
// (header_and_index_writer.cpp), around the movie data it copies with the plan's patches
// (movie_data_writer.cpp), as one RIFF list or as the extended layout.

RepairResult CClipMender::Write(std::ostream& output, std::uint32_t& systemError,
                                IClipMenderClient* client) {
    // The writer's memory goes into the output: its buffers and the indexes it builds.
    return RunAtEdge(RepairResult::ErrorSave, systemError, [&] {
        // What was copied during the scan counts only where it went into this output.
        const CFileStreamBuf* target = FileBufferOf(output);
        if (target == nullptr || !movieCopy->Targets(target->Handle()))
            EndCopyDuringScan();
        writer = std::make_unique<CChunkWriter>(output);
        RepairResult result;
        if (found.otherWriter) {
            result = WriteOtherWriter(client);
        } else {
            RebuildHeaders();
            result = WriteRiff(client);
        }
        systemError = SystemErrorOfOutcome(result);
        return result;
    });
}

RepairResult CClipMender::WriteRiff(IClipMenderClient* client) {
    writer->BeginList(fourcc::Avi);
    writer->BeginList(fourcc::Hdrl);
    writer->WriteMainHeader(outputLayout.mainHeader);

    writer->BeginList(fourcc::Strl);
    writer->WriteStreamHeader(outputLayout.streamHeader);
    writer->WriteStreamFormat(format.streamFormat);
    if (const RepairResult result = WriteSuperIndex(); result != RepairResult::Repaired)
        return result;
    writer->EndList();

    writer->BeginList(fourcc::Odml);
    outputLayout.extendedTotalFrames = found.frameCount;
    writer->WriteExtendedHeader(outputLayout.extendedTotalFrames);
    writer->EndList();
    writer->EndList();

    // Every frame keeps its input position, so the headers must end exactly where the
    // movi list header and the first index chunk fit in front of the first frame.
    const std::int64_t expectedEnd = static_cast<std::int64_t>(found.movieStart) -
                                     static_cast<std::int64_t>(found.indexChunkLength) - 12;
    if (writer->Position() != expectedEnd)
        return RepairResult::InvalidFormat;

    writer->BeginList(fourcc::Movi);
    if (outputLayout.extended)
        return WriteExtendedMovieData(client);
    if (const RepairResult result = WriteMovieData(client); result != RepairResult::Repaired)
        return result;
    EndCopyDuringScan();
    writer->EndList();
    // Positions computed from a damaged base offset lie past any frame of a file this
    // size; the legacy index keeps their low 32 bits, as the 32-bit arithmetic of the
    // format gives them.
    for (Avi1IndexEntry& entry : found.avi1Index)
        entry.chunkOffset &= 0xFFFFFFFFu;
    writer->WriteAvi1Index(found.avi1Index);
    writer->EndList();
    return RepairResult::Repaired;
}

RepairResult CClipMender::WriteMovieData(IClipMenderClient* client) {
    const std::uint32_t length = found.indexChunkLength;
    std::uint64_t out = found.movieStart - length;
    std::uint64_t in = found.movieStart;

    for (std::size_t k = 0; k < found.superIndex.size(); ++k) {
        const IndexEntry& indexChunk = found.superIndex[k];
        if (const RepairResult result = CopyIndexChunk(k, 0); result != RepairResult::Repaired)
            return result;
        CopyMovieData(in, indexChunk.offset, 0);
        out += std::uint64_t{length} + (indexChunk.offset - in);
        in = indexChunk.offset + length;
        if (ReportWritten(out, true, client))
            return RepairResult::Cancelled;
    }

    if (!found.tailIndex.empty()) {
        // The tail frames follow the new chunk directly, and their offsets count from
        // the first of them, in every index chunk of the tail.
        std::size_t from = 0;
        for (bool first = true; from < found.tailIndex.size(); first = false) {
            const std::size_t end = TailChunkEnd(from);
            if (const RepairResult result = WriteTailIndex(from, end, in, 0);
                result != RepairResult::Repaired)
                return result;
            if (first)
                CopyMovieData(in, found.dataEnd, 0);
            from = end;
        }
        if (client != nullptr)
            client->ReportProgress(100.0);
    }
    return RepairResult::Repaired;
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

// After each segment the writer reports where it stands; the poll follows every report
// but the one that ends the file.
bool CClipMender::ReportWritten(std::uint64_t written, bool poll, IClipMenderClient* client) {
    if (client == nullptr)
        return false;
    client->ReportProgress(50.0 + 50.0 * static_cast<double>(written) /
                                      static_cast<double>(found.projectedOutputSize));
    return poll && client->IsCancelRequested();
}
