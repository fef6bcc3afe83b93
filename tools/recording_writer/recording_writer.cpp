#include "tools/recording_writer/recording_writer.h"

#include "engine/avi_format/little_endian.h"

#include <algorithm>
#include <stdexcept>
#include <unistd.h>

std::uint32_t IndexChunkLengthFor(std::uint64_t frames, std::uint32_t framesPerIndexChunk) {
    const std::uint64_t chunks = frames / framesPerIndexChunk + 2;
    const std::uint64_t length =
        std::max<std::uint64_t>(32 + 8 * std::uint64_t{framesPerIndexChunk}, 32 + 16 * chunks);
    return static_cast<std::uint32_t>(length);
}

RecordingWriter::RecordingWriter(const std::filesystem::path& path, const RecordingFormat& format)
    : file(std::fopen(path.c_str(), "wb")), indexChunkLength(format.indexChunkLength),
      framesPerIndexChunk(format.framesPerIndexChunk) {
    if (file == nullptr)
        throw std::runtime_error("cannot create " + path.string());
    if (indexChunkLength % 2 != 0 || indexChunkLength < 32 + 8 * framesPerIndexChunk)
        throw std::invalid_argument("index chunks too short for their frames");
    std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    pending.reserve(framesPerIndexChunk);
    WriteHeaders(format);
}

RecordingWriter::~RecordingWriter() {
    if (file != nullptr)
        std::fclose(file);
}

void RecordingWriter::WriteHeaders(const RecordingFormat& format) {
    const std::uint32_t l = indexChunkLength;
    FourCC("RIFF").U32(0).FourCC("AVI ");
    FourCC("LIST").U32(0).FourCC("hdrl");
    FourCC("avih").U32(56).U32(33333).Zeros(52);
    FourCC("LIST").U32(0).FourCC("strl");
    FourCC("strh").U32(56).FourCC("vids").FourCC(format.codec).U32(0).U16(0).U16(0);
    U32(0).U32(1).U32(30).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(0);
    U16(0).U16(0).U16(0).U16(0);
    FourCC("strf").U32(40).U32(40).U32(static_cast<std::uint32_t>(format.width));
    U32(static_cast<std::uint32_t>(format.height)).U16(1).U16(format.bitCount);
    FourCC(format.codec);
    U32(static_cast<std::uint32_t>(format.width * format.height * (format.bitCount / 8)));
    U32(0).U32(0).U32(0).U32(0);
    FourCC("JUNK").U32(l - 8).Zeros(l - 8);
    FourCC("LIST").U32(0).FourCC("odml");
    FourCC("dmlh").U32(248).Zeros(248);
    FourCC("LIST").U32(0).FourCC("movi");
    FourCC("JUNK").U32(l - 8).Zeros(l - 8);
    stretchStart = position;
}

void RecordingWriter::AddFrame(bool key, const void* payload, std::uint32_t size) {
    pending.push_back({position, size, key});
    FourCC(key ? "00db" : "00dc").U32(size).Payload(payload, size);
    if (size % 2 != 0)
        U8(0);
    ++frames;
    if (pending.size() == framesPerIndexChunk)
        WriteIndexChunk();
}

void RecordingWriter::AddCutFrame(bool key, const void* payload, std::uint32_t size,
                                  std::uint32_t written) {
    FourCC(key ? "00db" : "00dc").U32(size).Payload(payload, std::min(size, written));
}

void RecordingWriter::WriteIndexChunk() {
    const std::uint64_t start = position;
    FourCC("ix00").U32(indexChunkLength - 8);
    U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(pending.size())).FourCC("00db");
    U64(stretchStart).U32(0);
    for (const PendingFrame& frame : pending) {
        U32(static_cast<std::uint32_t>(frame.position + 8 - stretchStart));
        U32(frame.size | (frame.key ? 0u : 0x80000000u));
    }
    Zeros(indexChunkLength - (position - start));
    ++indexChunks;
    pending.clear();
    stretchStart = position;
}

RecordingWriter& RecordingWriter::Raw(const void* data, std::size_t count) {
    if (std::fwrite(data, 1, count, file) != count)
        throw std::runtime_error("write failed (disk full?)");
    position += count;
    return *this;
}

RecordingWriter& RecordingWriter::Payload(const void* data, std::size_t count) {
    if (data != nullptr)
        return Raw(data, count);
    if (::fseeko(file, static_cast<off_t>(count), SEEK_CUR) != 0)
        throw std::runtime_error("seek failed");
    position += count;
    return *this;
}

RecordingWriter& RecordingWriter::Zeros(std::size_t count) {
    static const char zeros[4096] = {};
    while (count > 0) {
        const std::size_t piece = std::min(count, sizeof zeros);
        Raw(zeros, piece);
        count -= piece;
    }
    return *this;
}

RecordingWriter& RecordingWriter::Le(std::uint64_t v, int width) {
    std::uint8_t bytes[8];
    AVIFormat::StoreLittleEndian(bytes, v);
    return Raw(bytes, static_cast<std::size_t>(width));
}

void RecordingWriter::Close() {
    // A hole at the end counts only once the file is as long as the position.
    const bool flushed = std::fflush(file) == 0 &&
                         ::ftruncate(::fileno(file), static_cast<off_t>(position)) == 0 &&
                         ::fsync(::fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed)
        throw std::runtime_error("cannot finish the recording");
}
