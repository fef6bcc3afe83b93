#include "tools/recording_writer/recorder_layout_writer.h"

#include <algorithm>
#include <stdexcept>

std::uint32_t ColourTableLengthOf(const RecorderLayout& layout) {
    if (layout.colourTableLength)
        return *layout.colourTableLength;
    return layout.compression == std::string_view("\x03\0\0\0", 4) ? 12 : 4 * layout.clrUsed;
}

RecorderLayoutWriter::RecorderLayoutWriter(ByteSink& sink, const RecorderLayout& layout,
                                           Positions positions)
    : indexChunkLength(layout.indexChunkLength), framesPerIndexChunk(layout.framesPerIndexChunk),
      keepPositions(positions == Positions::Keep) {
    if (indexChunkLength < 8 || indexChunkLength % 2 != 0)
        throw std::invalid_argument("index chunk length must be even and hold a chunk header");
    if (framesPerIndexChunk != 0 && 32 + 8 * std::uint64_t{framesPerIndexChunk} > indexChunkLength)
        throw std::invalid_argument("index chunks too short for their frames");
    pending.reserve(framesPerIndexChunk);
    WriteHeaders(sink, layout);
}

void RecorderLayoutWriter::WriteHeaders(ByteSink& sink, const RecorderLayout& layout) {
    const std::uint32_t l = indexChunkLength;
    sink.FourCC("RIFF").U32(0).FourCC("AVI ");
    sink.FourCC("LIST").U32(0).FourCC("hdrl");
    sink.FourCC("avih").U32(56).U32(33333).Zeros(52);
    sink.FourCC("LIST").U32(0).FourCC("strl");
    sink.FourCC("strh").U32(56).FourCC("vids").FourCC(layout.handler).U32(0).U16(0).U16(0);
    sink.U32(0).U32(1).U32(30).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(0);
    sink.U16(0).U16(0).U16(0).U16(0);
    const std::uint32_t table = ColourTableLengthOf(layout);
    sink.FourCC("strf").U32(40 + table).U32(40);
    sink.U32(static_cast<std::uint32_t>(layout.width));
    sink.U32(static_cast<std::uint32_t>(layout.height));
    sink.U16(1).U16(layout.bitCount).FourCC(layout.compression);
    const auto pixels = layout.width * layout.height;
    sink.U32(layout.imageSize.value_or(static_cast<std::uint32_t>(pixels * 3)));
    sink.U32(0).U32(0).U32(layout.clrUsed).U32(0);
    for (std::uint32_t i = 0; i < table; ++i)
        sink.U8(static_cast<std::uint8_t>(0xA0 + i));
    sink.FourCC(layout.placeholderId).U32(l - 8).Zeros(l - 8);
    if (layout.audioStream) {
        // Blocks of 4 bytes, counted in the stream header by the block.
        sink.FourCC("LIST").U32(0).FourCC("strl");
        sink.FourCC("strh").U32(56).FourCC("auds").U32(0).U32(0).U16(0).U16(0);
        sink.U32(0).U32(4).U32(176400).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(4);
        sink.U16(0).U16(0).U16(0).U16(0);
        sink.FourCC("strf").U32(16).U16(1).U16(2).U32(44100).U32(176400).U16(4).U16(16);
    }
    sink.FourCC("LIST").U32(0).FourCC("odml");
    sink.FourCC("dmlh").U32(248).Zeros(248);
    sink.Zeros(layout.headerSlack);
    sink.FourCC("LIST").U32(0).FourCC("movi");
    sink.FourCC("JUNK").U32(l - 8).Zeros(l - 8);
    movieStart = sink.Position();
    stretchStart = movieStart;
}

std::uint64_t RecorderLayoutWriter::AddFrame(ByteSink& sink, bool key, const void* payload,
                                             std::uint32_t size) {
    const std::uint64_t position = sink.Position();
    const char* id = key ? "00db" : "00dc";
    if (keepPositions)
        frames.push_back({position, id, size, key});
    pending.push_back({position, size, key});
    ++frameCount;
    AddChunk(sink, id, payload, size);
    if (pending.size() == framesPerIndexChunk)
        WriteIndexChunk(sink);
    return position;
}

void RecorderLayoutWriter::AddChunk(ByteSink& sink, std::string_view id, const void* payload,
                                    std::uint32_t size) {
    sink.FourCC(id).U32(size);
    const std::uint32_t pad = size % 2;
    if (payload == nullptr) {
        sink.Hole(std::size_t{size} + pad);
    } else {
        sink.Write(payload, size);
        sink.Zeros(pad);
    }
}

void RecorderLayoutWriter::AddCutFrame(ByteSink& sink, bool key, const void* payload,
                                       std::uint32_t size, std::uint32_t written) {
    sink.FourCC(key ? "00db" : "00dc").U32(size);
    const std::uint32_t count = std::min(size, written);
    if (payload == nullptr)
        sink.Hole(count);
    else
        sink.Write(payload, count);
}

void RecorderLayoutWriter::WriteIndexChunk(ByteSink& sink) {
    const std::uint64_t start = sink.Position();
    sink.FourCC("ix00").U32(indexChunkLength - 8);
    sink.U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(pending.size())).FourCC("00db");
    sink.U64(stretchStart).U32(0);
    for (const PendingFrame& frame : pending) {
        sink.U32(static_cast<std::uint32_t>(frame.position + 8 - stretchStart));
        sink.U32(frame.size | (frame.key ? 0u : 0x80000000u));
    }
    sink.Zeros(indexChunkLength - (sink.Position() - start));
    if (keepPositions)
        indexChunks.push_back(start);
    ++indexChunkCount;
    pending.clear();
    stretchStart = sink.Position();
}
