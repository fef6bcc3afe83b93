#include "tests/support/recording_builder.h"

#include <cstring>
#include <stdexcept>

namespace test_support {

RecordingBuilder::RecordingBuilder(RecordingLayout recordingLayout)
    : layout(std::move(recordingLayout)) {
    const std::uint32_t l = layout.indexChunkLength;
    if (l < 8 || l % 2 != 0)
        throw std::invalid_argument("index chunk length must be even and hold a chunk header");
    if (layout.framesPerIndexChunk != 0 && 32 + 8 * layout.framesPerIndexChunk > l)
        throw std::invalid_argument("index chunk too short for its frames");

    ByteWriter& w = writer;
    w.FourCC("RIFF").U32(0).FourCC("AVI ");
    w.FourCC("LIST").U32(0).FourCC("hdrl");
    w.FourCC("avih").U32(56).U32(33333).Zeros(52);
    w.FourCC("LIST").U32(0).FourCC("strl");
    w.FourCC("strh").U32(56).FourCC("vids").FourCC(layout.handler).U32(0).U16(0).U16(0);
    w.U32(0).U32(1).U32(30).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(0).U16(0).U16(0).U16(0).U16(0);
    const std::uint64_t table = ColourTableLength();
    w.FourCC("strf").U32(static_cast<std::uint32_t>(40 + table)).U32(40);
    w.U32(static_cast<std::uint32_t>(layout.width)).U32(static_cast<std::uint32_t>(layout.height));
    w.U16(1).U16(layout.bitCount).FourCC(layout.compression);
    w.U32(static_cast<std::uint32_t>(layout.width * layout.height * 3)).U32(0).U32(0);
    w.U32(layout.clrUsed).U32(0);
    for (std::uint64_t i = 0; i < table; ++i)
        w.U8(static_cast<std::uint8_t>(0xA0 + i));
    w.FourCC(layout.placeholderId).U32(l - 8).Zeros(l - 8);
    w.FourCC("LIST").U32(0).FourCC("odml");
    w.FourCC("dmlh").U32(248).Zeros(248);
    w.Zeros(layout.headerSlack);
    w.FourCC("LIST").U32(0).FourCC("movi");
    w.FourCC("JUNK").U32(l - 8).Zeros(l - 8);
    movieStart = w.Size();
    stretchStart = movieStart;
}

std::uint64_t RecordingBuilder::ColourTableLength() const {
    return layout.compression == std::string("\x03\0\0\0", 4) ? 12 : 4ull * layout.clrUsed;
}

RecordingBuilder& RecordingBuilder::AddFrame(bool key, const Bytes& payload) {
    const std::string id = key ? "00db" : "00dc";
    frames.push_back({writer.Size(), id, static_cast<std::uint32_t>(payload.size()), key});
    AddChunk(id, payload);
    pendingFrames.push_back(frames.size() - 1);
    if (layout.framesPerIndexChunk != 0 && pendingFrames.size() == layout.framesPerIndexChunk)
        WriteIndexChunk();
    return *this;
}

RecordingBuilder& RecordingBuilder::AddFrames(std::size_t count, std::uint32_t size,
                                              std::size_t keyEvery) {
    for (std::size_t i = 0; i < count; ++i)
        AddFrame(keyEvery != 0 && frames.size() % keyEvery == 0,
                 PatternPayload(frames.size(), size));
    return *this;
}

RecordingBuilder& RecordingBuilder::AddChunk(const std::string& id, const Bytes& payload) {
    writer.FourCC(id).U32(static_cast<std::uint32_t>(payload.size())).Raw(payload);
    if (payload.size() % 2 != 0)
        writer.U8(0);
    return *this;
}

void RecordingBuilder::WriteIndexChunk() {
    const std::uint64_t start = writer.Size();
    ByteWriter& w = writer;
    w.FourCC("ix00").U32(layout.indexChunkLength - 8);
    w.U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(pendingFrames.size())).FourCC("00db");
    w.U64(stretchStart).U32(0);
    for (std::size_t f : pendingFrames) {
        const FrameRecord& frame = frames[f];
        w.U32(static_cast<std::uint32_t>(frame.position + 8 - stretchStart));
        w.U32(frame.size | (frame.key ? 0u : 0x80000000u));
    }
    w.Zeros(layout.indexChunkLength - (writer.Size() - start));
    indexChunks.push_back(start);
    pendingFrames.clear();
    stretchStart = writer.Size();
}

Bytes RecordingBuilder::CutAt(std::size_t length) const {
    return Bytes(writer.bytes.begin(), writer.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                  length, writer.bytes.size())));
}

Bytes RecordingBuilder::WithZeroedHeaders() const {
    Bytes bytes = writer.bytes;
    std::memset(bytes.data() + 12, 0, movieStart - 12);
    return bytes;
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
