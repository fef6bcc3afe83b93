#include "engine/avi_format/chunk_layout.h"
#include "engine/clip_mender.h"
#include "engine/other_writer_counts.h"
#include "engine/other_writer_lists.h"
#include "engine/super_index_room.h"

#include <algorithm>
#include <sstream>
#include <string>

using namespace AVIFormat;

// The writing of another writer's files of several RIFF lists: those its writer began, and
// those a file of one list is laid out in because that list cannot hold it.

// Several RIFF lists: the open last one gets an index chunk of each stream behind its
// chunks, as its writer would have closed it, and each stream's super index lists the index
// chunks of every list. The first list's legacy index is its writer's.
void CClipMender::CloseOtherWriterLists() {
    const OtherWriterData& data = *found.otherWriter;
    const std::vector<DeclaredStream>& streams = headerLayout.streams;
    // The lists the writer closed end where the next begins, whatever damage made of
    // their sizes.
    for (std::size_t list = 0; list < ClosedLists(data); ++list) {
        const OtherWriterList& riff = data.lists[list];
        const std::uint64_t end = list + 1 < data.lists.size() ? data.lists[list + 1].riffAt
                                                               : PaddedEnd(data.dataEnd);
        writer->PatchUInt32At(static_cast<std::int64_t>(riff.riffAt + 4),
                              Checked32(end - riff.riffAt - ChunkHeaderSize));
        if (riff.moviEnd > riff.moviAt)
            writer->PatchUInt32At(static_cast<std::int64_t>(riff.moviAt + 4),
                                  Checked32(riff.moviEnd - riff.moviAt - ChunkHeaderSize));
    }
    RewriteListIndexes();
    if (const WriterIndexes& indexes = found.writerIndexes; indexes.legacyIndexAt != 0) {
        writer->Seek(static_cast<std::int64_t>(indexes.legacyIndexAt));
        const std::size_t listed = data.lists.front().endChunk;
        WriteOtherWriterLegacyIndex(listed);
        const std::uint64_t left = indexes.legacyIndexRoom - std::uint64_t{Avi1IndexEntrySize} * listed;
        if (left != 0) {
            // What the writer's legacy index held beyond the chunks that are left.
            const std::uint8_t junk[8] = {'J', 'U', 'N', 'K'};
            writer->WriteBytes(junk, sizeof junk);
            writer->PatchUInt32At(writer->Position() - 4, Checked32(left - ChunkHeaderSize));
        }
        writer->SeekToEnd();
    }
    std::vector<std::vector<IndexEntry>> superIndexes = ClosedListsIndexChunks();
    if (!data.lastClosed) {
        const OtherWriterList& last = data.lists.back();
        const std::vector<IndexEntry> added = WriteListIndexChunks(
            last.firstChunk, last.endChunk, 0, last.moviAt + ChunkHeaderSize);
        const auto end = static_cast<std::uint64_t>(writer->Position());
        writer->PatchUInt32At(static_cast<std::int64_t>(last.riffAt + 4),
                              Checked32(end - last.riffAt - ChunkHeaderSize));
        writer->PatchUInt32At(static_cast<std::int64_t>(last.moviAt + 4),
                              Checked32(end - last.moviAt - ChunkHeaderSize));
        for (std::size_t s = 0; s < streams.size(); ++s)
            superIndexes[s].push_back(added[s]);
    }
    WriteOtherWriterSuperIndexes(superIndexes);
}

// [stream]: each stream's super index goes into the room its writer reserved for it, and
// the odml list that writers reserve as JUNK, to become a list once the file grows past one
// RIFF list, becomes one.
void CClipMender::WriteOtherWriterSuperIndexes(const std::vector<std::vector<IndexEntry>>& entries) {
    const std::vector<DeclaredStream>& streams = headerLayout.streams;
    const std::vector<StreamChunk>& chunks = found.otherWriter->chunks;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        writer->Seek(static_cast<std::int64_t>(streams[s].superIndexRoomAt));
        WriteReservedIndex(fourcc::Indx,
                           StreamIndexHeader(IndexOfIndexes, entries[s].size(),
                                             StreamChunkId(s, streams[s], chunks), 0),
                           entries[s],
                           static_cast<std::uint32_t>(ChunkHeaderSize + streams[s].superIndexRoomSize));
        writer->SeekToEnd();
    }
    if (headerLayout.odmlInJunkAt != 0)
        writer->PatchUInt32At(static_cast<std::int64_t>(headerLayout.odmlInJunkAt), fourcc::List);
}

// [stream]: the super index entries of the writer's index chunks of the closed lists.
std::vector<std::vector<IndexEntry>> CClipMender::ClosedListsIndexChunks() const {
    const OtherWriterData& data = *found.otherWriter;
    const std::vector<DeclaredStream>& streams = headerLayout.streams;
    std::vector<std::vector<IndexEntry>> superIndexes(streams.size());
    for (std::size_t list = 0; list < ClosedLists(data); ++list) {
        const OtherWriterList& riff = data.lists[list];
        const std::vector<StreamTally> tallies =
            TallyStreams(data.chunks.begin() + static_cast<std::ptrdiff_t>(riff.firstChunk),
                         data.chunks.begin() + static_cast<std::ptrdiff_t>(riff.endChunk),
                         streams.size());
        for (std::size_t s = 0; s < streams.size(); ++s) {
            const ListIndexChunk& chunk = found.writerIndexes.chunks[s][list];
            if (chunk.position != 0)
                superIndexes[s].push_back(
                    {chunk.position, 0, chunk.size, StreamLengthOf(streams[s], tallies[s]), false});
        }
    }
    return superIndexes;
}

// Writes an index chunk of each declared stream's chunks among [firstChunk, endChunk) at the
// writer's place (see ListIndexEntries); gives the super index entry of each.
std::vector<IndexEntry> CClipMender::WriteListIndexChunks(std::size_t firstChunk,
                                                          std::size_t endChunk,
                                                          std::uint64_t shift,
                                                          std::uint64_t moviType) {
    const OtherWriterData& data = *found.otherWriter;
    const std::vector<DeclaredStream>& streams = headerLayout.streams;
    const std::vector<std::vector<IndexEntry>> entries =
        ListIndexEntries(firstChunk, endChunk, shift, moviType);
    const auto begin = data.chunks.begin();
    const std::vector<StreamTally> tallies =
        TallyStreams(begin + static_cast<std::ptrdiff_t>(firstChunk),
                     begin + static_cast<std::ptrdiff_t>(endChunk), streams.size());
    std::vector<IndexEntry> added;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const auto at = static_cast<std::uint64_t>(writer->Position());
        const std::uint32_t written =
            writer->WriteIndex(IndexChunkIdOf(s), ListIndexHeader(s, entries[s].size(), moviType),
                               entries[s]);
        added.push_back({at, 0, written, StreamLengthOf(streams[s], tallies[s]), false});
    }
    return added;
}

// [stream]: the standard index entries of each declared stream's chunks among
// [firstChunk, endChunk), their positions `shift` bytes on from the input's and their
// offsets counted from `moviType`, the type field of the movi list that holds them.
std::vector<std::vector<IndexEntry>> CClipMender::ListIndexEntries(std::size_t firstChunk,
                                                                   std::size_t endChunk,
                                                                   std::uint64_t shift,
                                                                   std::uint64_t moviType) const {
    const OtherWriterData& data = *found.otherWriter;
    const std::vector<DeclaredStream>& streams = headerLayout.streams;
    std::vector<std::vector<IndexEntry>> entries(streams.size());
    for (std::size_t c = firstChunk; c < endChunk; ++c) {
        const StreamChunk& chunk = data.chunks[c];
        const auto s = static_cast<std::size_t>(StreamNumber(chunk.id));
        if (s >= streams.size())
            continue;
        IndexEntry entry;
        entry.offset = chunk.position + shift + ChunkHeaderSize - moviType;
        entry.size = chunk.size;
        entry.isKeyFrame = FlagsKeyFrame(chunk, streams, data, found.writerIndexes);
        entries[s].push_back(entry);
    }
    return entries;
}

IndexHeader CClipMender::ListIndexHeader(std::size_t stream, std::size_t entries,
                                         std::uint64_t moviType) const {
    return StreamIndexHeader(IndexOfChunks, entries,
                             StreamChunkId(stream, headerLayout.streams[stream], found.otherWriter->chunks),
                             moviType);
}

// The index chunks of closed lists that damage took or that flag audio no key frames,
// written anew from the walk where the scan found room for them.
void CClipMender::RewriteListIndexes() {
    const OtherWriterData& data = *found.otherWriter;
    for (const RewrittenListIndex& rewrite : found.writerIndexes.rewritten) {
        const OtherWriterList& riff = data.lists[rewrite.list];
        const std::uint64_t moviType = riff.moviAt + ChunkHeaderSize;
        const std::vector<IndexEntry> entries =
            ListIndexEntries(riff.firstChunk, riff.endChunk, 0, moviType)[rewrite.stream];
        if (rewrite.replaced != 0)
            writer->PatchUInt32At(static_cast<std::int64_t>(rewrite.replaced), fourcc::Junk);
        writer->Seek(static_cast<std::int64_t>(rewrite.position));
        WriteReservedIndex(IndexChunkIdOf(rewrite.stream),
                           ListIndexHeader(rewrite.stream, entries.size(), moviType), entries,
                           rewrite.length);
        writer->SeekToEnd();
    }
}

// A file of one RIFF list too large for it, laid out in several: the first keeps every byte
// where it lay and ends with index chunks and its legacy index; each later one is a RIFF
// "AVIX" list of the chunks that follow, moved behind the lists in front of it, with index
// chunks of its own. The writer's own index chunks list chunks where they no longer lie, or
// are named by no super index: they become JUNK.
RepairResult CClipMender::WriteOtherWriterLists(IClipMenderClient* client) {
    const OtherWriterData& data = *found.otherWriter;
    const std::vector<OtherWriterPart>& parts = outputLayout.otherWriterLists->parts;
    std::vector<std::vector<IndexEntry>> superIndexes(headerLayout.streams.size());
    for (std::size_t r = 0; r < parts.size(); ++r) {
        const OtherWriterPart& part = parts[r];
        std::uint64_t moviType = headerLayout.moviListAt + ChunkHeaderSize;
        if (r != 0) {
            writer->BeginList(fourcc::Avix);
            moviType = static_cast<std::uint64_t>(writer->Position()) + ChunkHeaderSize;
            writer->BeginList(fourcc::Movi);
        }
        // A writer that left out the last chunk's pad byte: the next list starts at an
        // even place all the same.
        const std::uint64_t copied = std::min(part.end, data.dataEnd);
        CopyMovieData(part.begin, copied, part.shift);
        // Nothing behind the first list's chunks keeps its input position.
        EndCopyDuringScan();
        if (r == 0 && !outputLayout.headerWithRooms.empty()) {
            writer->Seek(0);
            // In front of the movi list, in the first megabytes of the file.
            writer->WriteBytes(outputLayout.headerWithRooms.data(),
                               static_cast<std::uint32_t>(outputLayout.headerWithRooms.size()));
            writer->SeekToEnd();
        }
        if (copied != part.end) {
            const std::uint8_t pad = 0;
            writer->WriteBytes(&pad, 1);
        }
        for (const StreamChunk& indexChunk : data.lists.front().indexChunks)
            if (indexChunk.position >= part.begin && indexChunk.position < part.end)
                writer->PatchUInt32At(static_cast<std::int64_t>(indexChunk.position + part.shift),
                                      fourcc::Junk);
        const std::vector<IndexEntry> added =
            WriteListIndexChunks(part.firstChunk, part.endChunk, part.shift, moviType);
        for (std::size_t s = 0; s < added.size(); ++s)
            superIndexes[s].push_back(added[s]);
        if (r == 0) {
            writer->PatchUInt32At(static_cast<std::int64_t>(headerLayout.moviListAt + 4),
                                  Checked32(static_cast<std::uint64_t>(writer->Position()) -
                                            headerLayout.moviListAt - ChunkHeaderSize));
            WriteOtherWriterLegacyIndex(part.endChunk);
            writer->PatchUInt32At(4, Checked32(static_cast<std::uint64_t>(writer->Position()) -
                                               ChunkHeaderSize));
        } else {
            writer->EndList();
            writer->EndList();
        }
        if (ReportWritten(static_cast<std::uint64_t>(writer->Position()), r + 1 < parts.size(),
                          client))
            return RepairResult::Cancelled;
    }
    WriteOtherWriterSuperIndexes(superIndexes);
    PatchOtherWriterCounts();
    PatchOtherWriterHeaderList();
    return RepairResult::Repaired;
}

// Lays the header list out anew with room for a super index of `lists` entries in every
// stream list, where its bytes have that room, and takes the new layout's places for what
// the writer patches. The header list is a few kilobytes: read at once.
bool CClipMender::MakeSuperIndexRooms(std::size_t lists) {
    const std::uint64_t moviAt = headerLayout.moviListAt;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(moviAt + ChunkHeaderSize + 4));
    if (!reader->ReadBytesAt(0, header.data(), header.size()))
        return false;
    reader->ClearState();
    const std::vector<std::uint8_t> moviHeader(header.end() - ChunkHeaderSize - 4, header.end());
    header.resize(static_cast<std::size_t>(moviAt));
    std::optional<std::vector<std::uint8_t>> rebuilt = WithSuperIndexRooms(header, lists);
    if (!rebuilt)
        return false;
    // The new header list is read as the file's own was, so that every place the writer
    // patches comes from the same reading.
    std::string image(rebuilt->begin(), rebuilt->end());
    image.append(moviHeader.begin(), moviHeader.end());
    std::istringstream stream(image);
    CChunkReader imageReader(stream);
    HeaderLayout layout = ReadHeaderLayout(imageReader, image.size());
    if (!layout.walked || layout.moviListAt != moviAt ||
        layout.streams.size() != headerLayout.streams.size() || !RoomForSuperIndexes(layout, lists))
        return false;
    layout.othersShape = true;
    layout.recorders = false;
    headerLayout = std::move(layout);
    outputLayout.headerWithRooms = std::move(*rebuilt);
    return true;
}
