#include "engine/avi_format/chunk_layout.h"
#include "engine/clip_mender.h"
#include "engine/other_writer_counts.h"
#include "engine/other_writer_lists.h"

#include <algorithm>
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

std::int64_t FieldAt(std::uint64_t chunkAt, std::uint64_t offset) {
    return static_cast<std::int64_t>(chunkAt + ChunkHeaderSize + offset);
}

// The bytes the index chunks of the open last list take, one for each declared stream.
std::uint64_t NewIndexChunkBytes(const OtherWriterData& data, std::size_t streams) {
    const OtherWriterList& last = data.lists.back();
    return IndexChunkBytesOf(data.chunks, last.firstChunk, last.endChunk, streams);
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
    for (std::size_t c = 0; c < endChunk; ++c) {
        const StreamChunk& chunk = chunks[c];
        const bool key =
            FlagsKeyFrame(chunk, headerLayout.streams, *found.otherWriter, found.writerIndexes);
        index.push_back({chunk.id, key ? Avi1FlagKeyframe : 0u, chunk.position - moviType, chunk.size});
    }
    writer->WriteAvi1Index(index);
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
