#include "engine/avi_format/chunk_layout.h"
#include "engine/clip_mender.h"

#include <algorithm>

using namespace AVIFormat;

namespace {

// Fields of the main header, the stream header and the extended header, from the start of
// each chunk's payload.
constexpr std::uint64_t MainTotalFrames = 16;
constexpr std::uint64_t MainSuggestedBuffer = 28;
constexpr std::uint64_t StreamLength = 32;
constexpr std::uint64_t StreamSuggestedBuffer = 36;
constexpr std::uint64_t ExtendedTotalFrames = 0;

struct StreamTally {
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint32_t largest = 0;
};

// What a stream header's length counts: chunks (frames, or audio blocks of any size), or
// for audio with a sample size its bytes in blocks.
std::uint32_t StreamLengthOf(const DeclaredStream& stream, const StreamTally& tally) {
    std::uint64_t length = tally.chunks;
    if (stream.type == fourcc::Auds && stream.sampleSize != 0) {
        const std::uint32_t block = stream.blockAlign != 0 ? stream.blockAlign : stream.sampleSize;
        length = tally.bytes / block;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu));
}

// Video chunks are key frames where their id says so ("db"); every chunk of another
// stream (audio blocks, text) stands on its own.
bool IsKeyChunk(FourCC id, const std::vector<DeclaredStream>& streams) {
    const int stream = StreamNumber(id);
    if (stream < 0 || static_cast<std::size_t>(stream) >= streams.size())
        return false;
    if (streams[static_cast<std::size_t>(stream)].type != fourcc::Vids)
        return true;
    return FourCCChar(id, 2) == 'd' && FourCCChar(id, 3) == 'b';
}

} // namespace

RepairResult CClipMender::ScanOtherWriter(IClipMenderClient* client) {
    // The copy during the scan lays out the recorder's movie data; this file's is copied by
    // the writer.
    EndCopyDuringScan();
    CScanProgress progress(client, inputSize);
    OtherWriterData data = WalkOtherWriterData(*reader, headerLayout, inputSize, progress);
    reader->ClearState();
    if (data.outcome == OtherWriterData::Outcome::Cancelled)
        return RepairResult::Cancelled;
    // Cut before its first complete chunk, the file holds nothing to repair.
    if (data.outcome == OtherWriterData::Outcome::Walked && data.chunks.empty() &&
        !data.dataDropped) {
        refusal.kind = Refusal::Kind::EndsInHeaders;
        return RepairResult::InvalidFormat;
    }
    if (data.outcome == OtherWriterData::Outcome::Unsupported || data.chunks.empty()) {
        refusal = {Refusal::Kind::OtherWriter, headerLayout.streams};
        return RepairResult::InvalidFormat;
    }
    found.frameCount = static_cast<std::uint32_t>(data.chunks.size());
    found.dataEnd = data.dataEnd;
    found.recoverableDataDropped = data.dataDropped;
    found.undeclaredStreamData = data.undeclaredStreams;
    found.projectedOutputSize = PaddedEnd(found.dataEnd) + ChunkHeaderSize +
                                std::uint64_t{Avi1IndexEntrySize} * data.chunks.size();
    found.otherWriter = std::move(data);
    return RepairResult::Repaired;
}

// The writer's bytes up to the end of the last complete chunk, then a legacy index of every
// stream's chunks, then the sizes and counts the cut left stale.
RepairResult CClipMender::WriteOtherWriter(IClipMenderClient* client) {
    const OtherWriterData& data = *found.otherWriter;
    const std::vector<DeclaredStream>& streams = headerLayout.streams;
    reader->Seek(0);
    CopyInput(data.dataEnd);
    const std::uint64_t moviEnd = PaddedEnd(data.dataEnd);
    // A writer that left out the last chunk's pad byte: the index starts at an even place.
    if (moviEnd != data.dataEnd) {
        const std::uint8_t pad = 0;
        writer->WriteBytes(&pad, 1);
    }
    // Offsets count from the movi list's type, as ffmpeg, MEncoder, OpenCV and VLC count
    // them; GStreamer and mjpegtools count from the start of the file, and readers take
    // either.
    const std::uint64_t moviType = headerLayout.moviListAt + ChunkHeaderSize;

    std::vector<StreamTally> tallies(streams.size());
    std::uint32_t largest = 0;
    // The repair state holds the legacy index as it is written, as for the recorder's files.
    Avi1Index& index = found.avi1Index;
    index.clear();
    index.reserve(data.chunks.size());
    for (const StreamChunk& chunk : data.chunks) {
        index.push_back({chunk.id, IsKeyChunk(chunk.id, streams) ? Avi1FlagKeyframe : 0u,
                         chunk.position - moviType, chunk.size});
        largest = std::max(largest, chunk.size);
        const auto stream = static_cast<std::size_t>(StreamNumber(chunk.id));
        if (stream < tallies.size()) {
            tallies[stream].chunks += 1;
            tallies[stream].bytes += chunk.size;
            tallies[stream].largest = std::max(tallies[stream].largest, chunk.size);
        }
    }
    writer->WriteAvi1Index(index);
    const std::int64_t fileEnd = writer->Position();

    writer->PatchUInt32At(4, static_cast<std::uint32_t>(fileEnd - 8));
    writer->PatchUInt32At(static_cast<std::int64_t>(headerLayout.moviListAt + 4),
                          static_cast<std::uint32_t>(moviEnd - moviType));
    const auto field = [](std::uint64_t chunkAt, std::uint64_t offset) {
        return static_cast<std::int64_t>(chunkAt + ChunkHeaderSize + offset);
    };
    std::uint32_t videoFrames = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].type == fourcc::Vids) {
            videoFrames = static_cast<std::uint32_t>(tallies[i].chunks);
            break;
        }
    }
    if (headerLayout.avihSize >= MainSuggestedBuffer + 4) {
        writer->PatchUInt32At(field(headerLayout.avihAt, MainTotalFrames), videoFrames);
        writer->PatchUInt32At(field(headerLayout.avihAt, MainSuggestedBuffer), largest);
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].strhSize < StreamSuggestedBuffer + 4)
            continue;
        writer->PatchUInt32At(field(streams[i].strhAt, StreamLength),
                              StreamLengthOf(streams[i], tallies[i]));
        writer->PatchUInt32At(field(streams[i].strhAt, StreamSuggestedBuffer), tallies[i].largest);
    }
    if (headerLayout.dmlhAt != 0 && headerLayout.dmlhSize >= 4)
        writer->PatchUInt32At(field(headerLayout.dmlhAt, ExtendedTotalFrames), videoFrames);
    if (client != nullptr)
        client->ReportProgress(100.0);
    return RepairResult::Repaired;
}
