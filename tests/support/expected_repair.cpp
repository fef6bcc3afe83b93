#include "tests/support/expected_repair.h"

#include <algorithm>

namespace test_support {
namespace {

std::uint32_t Rounded(std::uint32_t size) {
    return size + (size & 1);
}

Bytes Slice(const Bytes& bytes, std::uint64_t from, std::uint64_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

void PadTo(ByteWriter& w, std::uint64_t chunkStart, std::uint32_t length) {
    w.Zeros(chunkStart + length - w.Size());
}

void WriteIndexChunk(ByteWriter& w, std::uint32_t length, std::uint64_t base,
                     const std::vector<FrameRecord>& frames, bool rounded) {
    const std::uint64_t start = w.Size();
    w.FourCC("ix00").U32(length - 8).U16(2).U8(0).U8(1);
    w.U32(static_cast<std::uint32_t>(frames.size())).FourCC("00db").U64(base).U32(0);
    for (const FrameRecord& f : frames)
        w.U32(static_cast<std::uint32_t>(f.position + 8 - base))
            .U32((rounded ? Rounded(f.size) : f.size) | (f.key ? 0 : 0x80000000u));
    PadTo(w, start, length);
}

} // namespace

ExpectedMovie MovieOfCut(const RecordingBuilder& builder, std::uint64_t cut) {
    const std::uint32_t l = builder.Layout().indexChunkLength;
    ExpectedMovie movie;
    std::uint64_t listedUpTo = builder.MovieStart();
    for (std::uint64_t p : builder.IndexChunkPositions()) {
        if (p + l > cut)
            break;
        ExpectedIndexChunk chunk;
        chunk.position = p;
        for (const FrameRecord& f : builder.Frames())
            if (f.position >= listedUpTo && f.position < p)
                chunk.frames.push_back(f);
        movie.indexChunks.push_back(chunk);
        listedUpTo = p + l;
    }
    movie.dataEnd = listedUpTo;
    for (const FrameRecord& f : builder.Frames()) {
        if (f.position < listedUpTo)
            continue;
        if (f.position + 8 + Rounded(f.size) > cut)
            break;
        movie.tail.push_back(f);
        movie.dataEnd = f.position + 8 + Rounded(f.size);
    }
    return movie;
}

Bytes ExpectedRepairedFile(const RecordingBuilder& builder, const Bytes& in,
                           const ExpectedMovie& movie) {
    const RecordingLayout& layout = builder.Layout();
    const std::uint32_t l = layout.indexChunkLength;
    const std::uint64_t s = builder.MovieStart();
    const auto c = static_cast<std::uint32_t>(builder.ColourTableLength());
    const auto& chunks = movie.indexChunks;
    // Frames as the indexes give them, in file order.
    std::vector<FrameRecord> kept;
    for (const ExpectedIndexChunk& chunk : chunks)
        kept.insert(kept.end(), chunk.frames.begin(), chunk.frames.end());
    for (FrameRecord f : movie.tail) {
        f.size = Rounded(f.size);
        kept.push_back(f);
    }
    const auto n = static_cast<std::uint32_t>(kept.size());
    std::uint32_t maxFrame = 0;
    for (const FrameRecord& f : kept)
        maxFrame = std::max(maxFrame, f.size);

    const std::uint64_t tailBase = chunks.empty() ? s : chunks.back().position + l;
    const std::uint32_t strl = 4 + 64 + 48 + c + l;
    const std::uint32_t hdrl = 4 + 64 + 8 + strl + 8 + 260;
    std::uint64_t movieData = 0;
    if (!chunks.empty())
        movieData = chunks.back().position - (s - l);
    if (!movie.tail.empty())
        movieData += l + (movie.dataEnd - tailBase);
    const auto movi = static_cast<std::uint32_t>(4 + movieData);
    const std::uint32_t riff = 4 + 8 + hdrl + 8 + movi + 8 + 16 * n;
    const bool recorderCodec = layout.handler == "TVKX";

    ByteWriter w;
    w.FourCC("RIFF").U32(riff).FourCC("AVI ").FourCC("LIST").U32(hdrl).FourCC("hdrl");
    w.FourCC("avih").U32(56).U32(recorderCodec ? 33333 : 100000).U32(maxFrame).U32(1).U32(0x810);
    w.U32(n).U32(0).U32(1).U32(maxFrame).U32(static_cast<std::uint32_t>(layout.width));
    w.U32(static_cast<std::uint32_t>(layout.height)).Zeros(16);
    w.FourCC("LIST").U32(strl).FourCC("strl");
    w.FourCC("strh").U32(56).FourCC("vids").FourCC(layout.handler).U32(0).U16(0).U16(0).U32(0);
    w.U32(recorderCodec ? 333333 : 1000000).U32(10000000).U32(0).U32(n).U32(maxFrame).U32(0).U32(0);
    w.Zeros(8);
    w.Raw(Slice(in, 164, 164 + 48 + c));

    std::uint64_t start = w.Size();
    const auto superEntries =
        static_cast<std::uint32_t>(chunks.size() + (movie.tail.empty() ? 0 : 1));
    w.FourCC("indx").U32(l - 8).U16(4).U8(0).U8(0).U32(superEntries).FourCC("00db").U64(0).U32(0);
    for (std::size_t i = 0; i < chunks.size(); ++i)
        w.U64(i == 0 ? s - l : chunks[i - 1].position)
            .U32(l)
            .U32(static_cast<std::uint32_t>(chunks[i].frames.size()));
    if (!movie.tail.empty())
        w.U64(chunks.empty() ? s - l : chunks.back().position)
            .U32(l)
            .U32(static_cast<std::uint32_t>(movie.tail.size()));
    PadTo(w, start, l);
    w.FourCC("LIST").U32(260).FourCC("odml").FourCC("dmlh").U32(248).U32(n).Zeros(244);
    w.FourCC("LIST").U32(movi).FourCC("movi");

    std::uint64_t previous = s;
    for (const ExpectedIndexChunk& chunk : chunks) {
        if (chunk.rebuilt)
            WriteIndexChunk(w, l, chunk.baseOffset, chunk.frames, false);
        else
            w.Raw(Slice(in, chunk.position, chunk.position + l));
        w.Raw(Slice(in, previous, chunk.position));
        previous = chunk.position + l;
    }
    if (!movie.tail.empty()) {
        WriteIndexChunk(w, l, w.Size() + l, movie.tail, true);
        w.Raw(Slice(in, previous, movie.dataEnd));
    }
    w.FourCC("idx1").U32(16 * n);
    for (const FrameRecord& f : kept) {
        w.FourCC(f.key ? "00db" : "00dc")
            .U32(f.key ? 0x10 : 0)
            .U32(static_cast<std::uint32_t>(f.position))
            .U32(f.size);
    }
    // Every kept byte is where it was in the input, so a header goes where it covers.
    for (const ExpectedHeader& header : movie.headers) {
        ByteWriter patch;
        patch.FourCC(header.id).U32(header.size);
        std::copy(patch.bytes.begin(), patch.bytes.end(),
                  w.bytes.begin() + static_cast<std::ptrdiff_t>(header.position));
    }
    return w.bytes;
}

std::size_t FirstDifference(const Bytes& a, const Bytes& b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(mismatch.first - a.begin());
}

} // namespace test_support
