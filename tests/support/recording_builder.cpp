#include "tests/support/recording_builder.h"

#include <algorithm>
#include <cstring>

namespace test_support {

namespace {

RecorderLayoutWriter StartRecording(Bytes& bytes, const RecordingLayout& layout) {
    MemorySink sink(bytes);
    return RecorderLayoutWriter(sink, layout, RecorderLayoutWriter::Positions::Keep);
}

} // namespace

RecordingBuilder::RecordingBuilder(RecordingLayout recordingLayout)
    : layout(std::move(recordingLayout)), recorder(StartRecording(bytes, layout)) {}

std::uint64_t RecordingBuilder::ColourTableLength() const {
    return ColourTableLengthOf(layout);
}

RecordingBuilder& RecordingBuilder::AddFrame(bool key, const Bytes& payload) {
    MemorySink sink(bytes);
    recorder.AddFrame(sink, key, payload.data(), static_cast<std::uint32_t>(payload.size()));
    return *this;
}

RecordingBuilder& RecordingBuilder::AddFrames(std::size_t count, std::uint32_t size,
                                              std::size_t keyEvery) {
    for (std::size_t i = 0; i < count; ++i)
        AddFrame(keyEvery != 0 && Frames().size() % keyEvery == 0,
                 PatternPayload(Frames().size(), size));
    return *this;
}

RecordingBuilder& RecordingBuilder::AddChunk(const std::string& id, const Bytes& payload) {
    MemorySink sink(bytes);
    recorder.AddChunk(sink, id, payload.data(), static_cast<std::uint32_t>(payload.size()));
    return *this;
}

Bytes RecordingBuilder::CutAt(std::size_t length) const {
    return Bytes(bytes.begin(),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())));
}

Bytes RecordingBuilder::WithZeroedHeaders() const {
    Bytes zeroed = bytes;
    std::memset(zeroed.data() + 12, 0, MovieStart() - 12);
    return zeroed;
}

RecordingBuilder IndexedRecording(std::uint32_t length, std::uint32_t framesPerChunk,
                                  std::size_t frames, std::uint32_t frameSize) {
    RecordingLayout layout;
    layout.indexChunkLength = length;
    layout.framesPerIndexChunk = framesPerChunk;
    RecordingBuilder builder(layout);
    builder.AddFrames(frames, frameSize);
    return builder;
}

Bytes SmallCutOffRecording(std::size_t frames, std::uint32_t frameSize) {
    const RecordingBuilder builder = IndexedRecording(128, 5, frames, frameSize);
    return builder.CutAt(builder.Data().size() - 10);
}

RecordingBuilder LongRecording(std::size_t frames, std::uint32_t frameSize) {
    return IndexedRecording(1024, 100, frames, frameSize);
}

Bytes IndexChunksEachClaimingTheRest(std::size_t fileSize) {
    RecordingBuilder builder;
    builder.AddFrames(2, 50);
    constexpr std::size_t ChunkLength = 8 + 24;
    const std::size_t end =
        builder.Data().size() + (fileSize - builder.Data().size()) / ChunkLength * ChunkLength;
    while (builder.Data().size() < end) {
        const std::size_t entriesStart = builder.Data().size() + ChunkLength;
        ByteWriter header;
        header.U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>((end - entriesStart) / 8));
        header.FourCC("00db").U64(0).U32(0);
        builder.AddChunk("ix00", header.bytes);
    }
    return builder.Data();
}

Bytes TvkxFramePayload(std::int32_t width, std::int32_t height, std::uint32_t size) {
    ByteWriter w;
    w.FourCC("KBND").FourCC("FINT").Zeros(36);
    w.U32(40).U32(static_cast<std::uint32_t>(width)).U32(static_cast<std::uint32_t>(height));
    w.U16(1).U16(32).Zeros(24);
    if (w.Size() < size)
        w.Zeros(size - w.Size());
    return w.bytes;
}

Bytes PatternPayload(std::size_t index, std::uint32_t size) {
    Bytes payload(size);
    for (std::uint32_t i = 0; i < size; ++i)
        payload[i] = static_cast<std::uint8_t>((index * 31 + i * 7 + 1) & 0xFF);
    return payload;
}

} // namespace test_support
