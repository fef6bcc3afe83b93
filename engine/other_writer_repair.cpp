#include "engine/avi_format/chunk_layout.h"
#include "engine/clip_mender.h"
#include "engine/other_writer_counts.h"
#include "engine/other_writer_lists.h"
#include "engine/super_index_room.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <limits>

using namespace AVIFormat;

namespace {

// Fields of the main header, the stream header and the extended header, from the start of
// each chunk's payload.
constexpr std::uint64_t MainTotalFrames = 16;
constexpr std::uint64_t MainSuggestedBuffer = 28;
constexpr std::uint64_t MainStreams = 24;
constexpr std::uint64_t StreamLength = 32;
constexpr std::uint64_t StreamSuggestedBuffer = 36;
constexpr std::uint64_t ExtendedTotalFrames = 0;
constexpr std::uint32_t SuperIndexEntrySize = 16;

// The header of a super index (`IndexOfIndexes`) or a standard index chunk of one stream.
IndexHeader StreamIndexHeader(std::uint32_t indexType, std::size_t entries, FourCC chunkId,
                              std::uint64_t base) {
    IndexHeader header;
    header.longsPerEntry = indexType == IndexOfIndexes ? 4 : 2;
    header.indexType = indexType;
    header.entriesInUse = static_cast<std::uint32_t>(entries);
    header.chunkId = chunkId;
    header.baseOffset = base;
    return header;
}

// "ix" and the stream's number.
FourCC IndexChunkIdOf(std::size_t stream) {
    return MakeFourCC('i', 'x', static_cast<char>('0' + stream / 10 % 10),
                      static_cast<char>('0' + stream % 10));
}

std::int64_t FieldAt(std::uint64_t chunkAt, std::uint64_t offset) {
    return static_cast<std::int64_t>(chunkAt + ChunkHeaderSize + offset);
}

// The bytes the index chunks of the open last list take, one for each declared stream.
std::uint64_t NewIndexChunkBytes(const OtherWriterData& data, std::size_t streams) {
    const OtherWriterList& last = data.lists.back();
    return IndexChunkBytesOf(data.chunks, last.firstChunk, last.endChunk, streams);
}

// Whether every stream list has room for a super index of `lists` entries.
bool RoomForSuperIndexes(const HeaderLayout& layout, std::size_t lists) {
    return !layout.streams.empty() &&
           std::all_of(layout.streams.begin(), layout.streams.end(), [lists](const DeclaredStream& stream) {
               return stream.superIndexRoomAt != 0 &&
                      IndexHeaderSize + std::uint64_t{SuperIndexEntrySize} * lists <=
                          stream.superIndexRoomSize;
           });
}

// Whether the file of several RIFF lists can be closed: every list but the last was
// closed by its writer with index chunks that agree with its chunks, every stream list
// has room for a super index of every list, and the open list fits 32-bit sizes.
bool CanCloseLists(const OtherWriterData& data, const HeaderLayout& layout,
                   const WriterIndexes& indexes) {
    if (!indexes.agree || !RoomForSuperIndexes(layout, data.lists.size()))
        return false;
    if (data.lastClosed)
        return true;
    const std::uint64_t listEnd =
        PaddedEnd(data.dataEnd) + NewIndexChunkBytes(data, layout.streams.size());
    return listEnd - data.lists.back().riffAt - ChunkHeaderSize <=
           std::numeric_limits<std::uint32_t>::max();
}

// Whether one RIFF list holds the file, its legacy index with it.
bool FitsOneList(const OtherWriterData& data) {
    const std::uint64_t indexBytes =
        ChunkHeaderSize + std::uint64_t{Avi1IndexEntrySize} * data.chunks.size();
    return PaddedEnd(data.dataEnd) + indexBytes - ChunkHeaderSize <=
           std::numeric_limits<std::uint32_t>::max();
}

} // namespace

RepairResult CClipMender::ScanOtherWriter(IClipMenderClient* client) {
    CScanProgress progress(client, inputSize);
    OtherWriterData data =
        WalkOtherWriterData(*reader, headerLayout, inputSize, progress, *movieCopy);
    reader->ClearState();
    if (data.outcome == OtherWriterData::Outcome::Cancelled)
        return RepairResult::Cancelled;
    // Cut before its first complete chunk, the file holds nothing to repair.
    if (data.outcome == OtherWriterData::Outcome::Walked && data.chunks.empty() &&
        !data.dataDropped) {
        refusal.kind = Refusal::Kind::EndsInHeaders;
        return RepairResult::InvalidFormat;
    }
    const bool severalLists = data.SeveralLists();
    const std::uint64_t firstDamage = data.damage.empty() ? 0 : data.damage.front().position;
    if (severalLists) {
        RestoreFromWriterIndexes(*reader, data, found.plan.restoredHeaders);
        std::sort(found.plan.restoredHeaders.begin(), found.plan.restoredHeaders.end(),
                  [](const HeaderPatch& a, const HeaderPatch& b) { return a.position < b.position; });
        found.writerIndexes = ReadWriterIndexes(*reader, data, headerLayout.streams);
        const bool legacyIndexFits = PlanLegacyIndexRewrite(*reader, data, headerLayout.streams, found.writerIndexes);
        reader->ClearState();
        if (!legacyIndexFits || !CanCloseLists(data, headerLayout, found.writerIndexes))
            data.outcome = OtherWriterData::Outcome::Unsupported;
    } else if (!data.chunks.empty() && !FitsOneList(data)) {
        // Grown past what one RIFF list describes: laid out in several, where a chunk
        // inside a "rec " list never has to start one and every stream list has room to
        // index them all.
        outputLayout.otherWriterLists = PlanOtherWriterLists(data, headerLayout.streams.size());
        if (data.recLists || !outputLayout.otherWriterLists ||
            (!RoomForSuperIndexes(headerLayout, outputLayout.otherWriterLists->parts.size()) &&
             !MakeSuperIndexRooms(outputLayout.otherWriterLists->parts.size())))
            data.outcome = OtherWriterData::Outcome::Unsupported;
    }
    if (data.outcome == OtherWriterData::Outcome::Unsupported || data.chunks.empty()) {
        refusal = {Refusal::Kind::OtherWriter, headerLayout.streams};
        return RepairResult::InvalidFormat;
    }
    found.frameCount = static_cast<std::uint32_t>(data.chunks.size());
    found.dataEnd = data.dataEnd;
    // Damage the walk got past: the chunks the writer's indexes place in it restored, JUNK
    // over what is left of each stretch, whose chunks nothing can count.
    if (firstDamage != 0) {
        found.plan.NoteDamage(firstDamage);
        found.plan.framesRecovered = static_cast<std::uint32_t>(
            std::count_if(data.chunks.begin(), data.chunks.end(), [firstDamage](const StreamChunk& c) {
                return c.position > firstDamage && IsNumberedFrameId(c.id);
            }));
    }
    for (const JunkSpan& span : data.damage) {
        found.plan.junkSpans.push_back(span);
        ++found.plan.uncountedStretches;
        found.plan.uncountedBytes += span.length;
    }
    found.recoverableDataDropped = data.dataDropped;
    found.undeclaredStreamData = data.undeclaredStreams;
    found.projectedOutputSize =
        outputLayout.otherWriterLists
            ? outputLayout.otherWriterLists->fileSize
            : PaddedEnd(found.dataEnd) +
                  (severalLists
                       ? (data.lastClosed ? 0 : NewIndexChunkBytes(data, headerLayout.streams.size()))
                       : ChunkHeaderSize + std::uint64_t{Avi1IndexEntrySize} * data.chunks.size());
    found.otherWriter = std::move(data);
    return RepairResult::Repaired;
}

RepairResult CClipMender::WriteOtherWriter(IClipMenderClient* client) {
    if (outputLayout.otherWriterLists)
        return WriteOtherWriterLists(client);
    const OtherWriterData& data = *found.otherWriter;
    // Every byte up to the end of the data keeps its place, and the copy beside the scan
    // may hold it already; the plan's headers go over it.
    CopyMovieData(0, data.dataEnd, 0);
    // A writer that left out the last chunk's pad byte: what follows starts at an even place.
    if (PaddedEnd(data.dataEnd) != data.dataEnd) {
        const std::uint8_t pad = 0;
        writer->WriteBytes(&pad, 1);
    }
    if (data.SeveralLists())
        CloseOtherWriterLists();
    else
        CloseOtherWriterList();
    PatchOtherWriterCounts();
    PatchOtherWriterHeaderList();
    if (client != nullptr)
        client->ReportProgress(100.0);
    return RepairResult::Repaired;
}

// One RIFF list: a legacy index of every stream's chunks behind the movie data.
void CClipMender::CloseOtherWriterList() {
    const OtherWriterData& data = *found.otherWriter;
    WriteOtherWriterLegacyIndex(data.chunks.size());
    writer->PatchUInt32At(4, static_cast<std::uint32_t>(writer->Position() - 8));
    writer->PatchUInt32At(static_cast<std::int64_t>(headerLayout.moviListAt + 4),
                          static_cast<std::uint32_t>(PaddedEnd(data.dataEnd) -
                                                     headerLayout.moviListAt - ChunkHeaderSize));
}

// The legacy index of the chunks in front of `endChunk`, all of them in the first RIFF list
// at their input positions.
void CClipMender::WriteOtherWriterLegacyIndex(std::size_t endChunk) {
    const std::vector<StreamChunk>& chunks = found.otherWriter->chunks;
    // Offsets count from the movi list's type, as ffmpeg, MEncoder, OpenCV and VLC count
    // them; GStreamer and mjpegtools count from the start of the file, and readers take
    // either.
    const std::uint64_t moviType = headerLayout.moviListAt + ChunkHeaderSize;
    // The repair state holds the legacy index as it is written, as for the recorder's files.
    Avi1Index& index = found.avi1Index;
    index.clear();
    index.reserve(endChunk);
    const std::vector<std::uint64_t>& writersKeys = found.writerIndexes.legacyKeyFrames;
    for (std::size_t c = 0; c < endChunk; ++c) {
        const StreamChunk& chunk = chunks[c];
        const bool key = IsKeyChunk(chunk, headerLayout.streams) ||
                         std::binary_search(writersKeys.begin(), writersKeys.end(), chunk.position);
        index.push_back({chunk.id, key ? Avi1FlagKeyframe : 0u, chunk.position - moviType, chunk.size});
    }
    writer->WriteAvi1Index(index);
}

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
    const std::vector<bool>& everyChunkKey = found.writerIndexes.everyChunkKey;
    std::vector<std::vector<IndexEntry>> entries(streams.size());
    for (std::size_t c = firstChunk; c < endChunk; ++c) {
        const StreamChunk& chunk = data.chunks[c];
        const auto s = static_cast<std::size_t>(StreamNumber(chunk.id));
        if (s >= streams.size())
            continue;
        IndexEntry entry;
        entry.offset = chunk.position + shift + ChunkHeaderSize - moviType;
        entry.size = chunk.size;
        entry.isKeyFrame = (s < everyChunkKey.size() && everyChunkKey[s]) || IsKeyChunk(chunk, streams);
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

// Whether the repaired file holds several RIFF lists: those its writer began, or those it
// is laid out in because one cannot hold it.
bool CClipMender::OtherWriterOutputHasSeveralLists() const noexcept {
    return found.otherWriter->SeveralLists() || outputLayout.otherWriterLists.has_value();
}

// What a recorder that was cut off leaves unwritten in its header list: the sizes of its
// lists, and the main header's count of streams. A super index the recorder had begun lists
// only the index chunks it wrote before the cut; a file of one RIFF list is indexed by its
// legacy index, and that super index becomes the JUNK it was reserved as.
void CClipMender::PatchOtherWriterHeaderList() {
    for (const ListSize& list : headerLayout.unsizedLists)
        writer->PatchUInt32At(static_cast<std::int64_t>(list.sizeFieldAt), list.size);
    const std::vector<DeclaredStream>& streams = headerLayout.streams;
    if (headerLayout.avihSize >= MainStreams + 4 && headerLayout.avihStreams == 0)
        writer->PatchUInt32At(FieldAt(headerLayout.avihAt, MainStreams),
                              static_cast<std::uint32_t>(streams.size()));
    if (OtherWriterOutputHasSeveralLists())
        return;
    for (const DeclaredStream& stream : streams)
        if (stream.hasSuperIndex && stream.superIndexRoomAt != 0)
            writer->PatchUInt32At(static_cast<std::int64_t>(stream.superIndexRoomAt), fourcc::Junk);
}

// The counts and sizes the cut left stale: the main header's frames (of the first RIFF
// list) and its largest chunk, each stream's length and largest chunk, the extended
// header's frames (of the whole file).
void CClipMender::PatchOtherWriterCounts() {
    const OtherWriterData& data = *found.otherWriter;
    const std::vector<DeclaredStream>& streams = headerLayout.streams;
    const std::vector<StreamTally> tallies =
        TallyStreams(data.chunks.begin(), data.chunks.end(), streams.size());
    const std::size_t firstListEnd = outputLayout.otherWriterLists
                                         ? outputLayout.otherWriterLists->parts.front().endChunk
                                         : data.lists.front().endChunk;
    const std::vector<StreamTally> firstList = TallyStreams(
        data.chunks.begin(), data.chunks.begin() + static_cast<std::ptrdiff_t>(firstListEnd),
        streams.size());
    const auto video = std::find_if(streams.begin(), streams.end(), [](const DeclaredStream& s) {
        return s.type == fourcc::Vids;
    });
    const auto videoStream = static_cast<std::size_t>(video - streams.begin());
    const auto framesOf = [&](const std::vector<StreamTally>& counted) {
        return video == streams.end() ? 0u : static_cast<std::uint32_t>(counted[videoStream].chunks);
    };
    std::uint32_t largest = 0;
    for (const StreamTally& tally : tallies)
        largest = std::max(largest, tally.largest);
    if (headerLayout.avihSize >= MainSuggestedBuffer + 4) {
        writer->PatchUInt32At(FieldAt(headerLayout.avihAt, MainTotalFrames), framesOf(firstList));
        writer->PatchUInt32At(FieldAt(headerLayout.avihAt, MainSuggestedBuffer), largest);
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].strhSize < StreamSuggestedBuffer + 4)
            continue;
        writer->PatchUInt32At(FieldAt(streams[i].strhAt, StreamLength),
                              StreamLengthOf(streams[i], tallies[i]));
        writer->PatchUInt32At(FieldAt(streams[i].strhAt, StreamSuggestedBuffer), tallies[i].largest);
    }
    if (headerLayout.dmlhAt != 0 && headerLayout.dmlhSize >= 4)
        writer->PatchUInt32At(FieldAt(headerLayout.dmlhAt, ExtendedTotalFrames), framesOf(tallies));
    else if (headerLayout.odmlInJunkAt != 0 && OtherWriterOutputHasSeveralLists())
        // Behind the chunk's header: "odml", then the dmlh chunk's header.
        writer->PatchUInt32At(FieldAt(headerLayout.odmlInJunkAt, 12 + ExtendedTotalFrames),
                              framesOf(tallies));
}
