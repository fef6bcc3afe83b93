#include "tests/support/other_writer_file.h"

#include <string>
#include <vector>

namespace test_support {
namespace {

constexpr std::uint32_t SuperIndexRoom = 256;

// The room for a super index of the stream whose chunks are `id`: a JUNK chunk with an
// empty super index in it, as libavformat reserves it, or that super index once the file
// grew past one list.
void SuperIndexRoomOf(ByteWriter& w, const std::string& id, bool written) {
    w.FourCC(written ? "indx" : "JUNK").U32(SuperIndexRoom).U16(4).U8(0).U8(0).U32(0);
    w.FourCC(id).Zeros(SuperIndexRoom - 12);
}

void VideoStreamList(ByteWriter& w, const std::string& id, bool superIndex) {
    w.FourCC("LIST").U32(4 + 64 + 48 + 8 + SuperIndexRoom).FourCC("strl");
    w.FourCC("strh").U32(56).FourCC("vids").FourCC("H264").Zeros(12).U32(1).U32(25).Zeros(28);
    w.FourCC("strf").U32(40).U32(40).U32(64).U32(48).U16(1).U16(24).FourCC("H264").Zeros(20);
    SuperIndexRoomOf(w, id, superIndex);
}

void AudioStreamList(ByteWriter& w, const std::string& id, bool room, bool superIndex) {
    w.FourCC("LIST").U32(4 + 64 + 26 + (room ? 8 + SuperIndexRoom : 0)).FourCC("strl");
    w.FourCC("strh").U32(56).FourCC("auds").U32(0).Zeros(12).U32(1).U32(44100).Zeros(28);
    w.FourCC("strf").U32(18).U16(0x0055).U16(2).U32(44100).U32(16000).U16(1).U16(0).U16(0);
    if (room)
        SuperIndexRoomOf(w, id, superIndex);
}

struct Chunk {
    std::string id;
    bool key;
    std::size_t at; // of the header
    std::uint32_t size;
};

// The movie data of one RIFF list: `frames` frames of `frameSize(i)` bytes, each followed by
// its sound where there is audio.
template <typename Size>
std::vector<Chunk> MovieData(ByteWriter& w, const OtherWriterFile& shape, const std::string& video,
                             const std::string& sound, bool firstKeyOnly, Size frameSize) {
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < shape.frames; ++i) {
        const std::uint32_t size = frameSize(i);
        const bool key =
            shape.everyFrameKey || (shape.pictureStarts ? i % 3 == 0 : firstKeyOnly && i == 0);
        chunks.push_back({video, key, w.bytes.size(), size});
        w.FourCC(video).U32(size);
        std::size_t payload = w.bytes.size();
        for (std::uint32_t b = 0; b < size; ++b)
            w.U8(static_cast<std::uint8_t>(i + b));
        if (shape.pictureStarts)
            for (const int b : {0, 0, 0, 1, key ? 0x65 : 0x41})
                w.bytes[payload++] = static_cast<std::uint8_t>(b);
        w.Zeros(size % 2);
        if (shape.audio) {
            chunks.push_back({sound, true, w.bytes.size(), 40});
            w.FourCC(sound).U32(40).Zeros(40);
        }
    }
    return chunks;
}

// An index chunk of the chunks of `id` among `chunks`, with offsets from the movi list's
// type at `moviType`; where it lies and its whole size.
std::pair<std::size_t, std::uint32_t> IndexChunk(ByteWriter& w, const std::string& ix,
                                                 const std::string& id, std::size_t moviType,
                                                 const std::vector<Chunk>& chunks) {
    std::vector<const Chunk*> own;
    for (const Chunk& c : chunks)
        if (c.id == id)
            own.push_back(&c);
    const std::size_t at = w.bytes.size();
    const auto size = static_cast<std::uint32_t>(24 + 8 * own.size());
    w.FourCC(ix).U32(size).U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(own.size()));
    w.FourCC(id).U64(moviType).U32(0);
    for (const Chunk* c : own)
        w.U32(static_cast<std::uint32_t>(c->at + 8 - moviType)).U32(c->size | (c->key ? 0 : 0x80000000u));
    return {at, 8 + size};
}

} // namespace

Bytes MakeOtherWriterFile(const OtherWriterFile& shape) {
    ByteWriter w;
    w.FourCC("RIFF").U32(0).FourCC("AVI ");
    const std::size_t hdrl = w.bytes.size();
    w.FourCC("LIST").U32(0).FourCC("hdrl");
    w.FourCC("avih").U32(56).U32(40000).Zeros(12).U32(static_cast<std::uint32_t>(shape.frames))
        .Zeros(4).U32(shape.audio ? 2 : 1).Zeros(28);
    const std::string video = shape.audio && shape.audioFirst ? "01dc" : "00dc";
    const std::string sound = shape.audio && shape.audioFirst ? "00wb" : "01wb";
    // Where each stream's super index room lies, in stream order.
    std::vector<std::size_t> rooms;
    const auto audioList = [&] {
        rooms.push_back(w.bytes.size() + 12 + 64 + 26);
        AudioStreamList(w, sound, shape.pastOneList, shape.pastOneList);
    };
    if (shape.audio && shape.audioFirst)
        audioList();
    rooms.push_back(w.bytes.size() + 12 + 64 + 48);
    VideoStreamList(w, video, shape.pastOneList);
    if (shape.audio && !shape.audioFirst)
        audioList();
    const std::size_t odml = w.bytes.size();
    w.FourCC(shape.pastOneList ? "JUNK" : "LIST").U32(4 + 8 + 248).FourCC("odml").FourCC("dmlh")
        .U32(248).Zeros(248);
    w.PatchU32(hdrl + 4, static_cast<std::uint32_t>(w.bytes.size() - hdrl - 8));
    w.FourCC("LIST").U32(4 + 14).FourCC("INFO").FourCC("ISFT").U32(6).FourCC("Lavf").Zeros(2);
    w.FourCC("JUNK").U32(64).Zeros(64);
    const std::size_t movi = w.bytes.size();
    w.FourCC("LIST").U32(0).FourCC("movi");
    const std::vector<Chunk> first = MovieData(w, shape, video, sound, true,
                                               [](std::size_t i) { return static_cast<std::uint32_t>(100 + i); });
    const auto legacyIndex = [&] {
        w.FourCC("idx1").U32(static_cast<std::uint32_t>(16 * first.size()));
        for (const Chunk& c : first)
            w.FourCC(c.id).U32(c.key ? 0x10u : 0u).U32(static_cast<std::uint32_t>(c.at - movi - 8)).U32(c.size);
    };
    if (!shape.pastOneList) {
        if (shape.closed) {
            w.PatchU32(movi + 4, static_cast<std::uint32_t>(w.bytes.size() - movi - 8));
            legacyIndex();
            w.PatchU32(4, static_cast<std::uint32_t>(w.bytes.size() - 8));
        }
        return w.bytes;
    }

    // The streams' ids in stream order, with their index chunks' ids.
    std::vector<std::string> ids = {video};
    if (shape.audio)
        ids.insert(shape.audioFirst ? ids.begin() : ids.end(), sound);
    // Each list's index chunks, one per stream, in stream order; each super index lists its
    // stream's.
    const auto closeList = [&](std::size_t moviAt, const std::vector<Chunk>& chunks, std::size_t list) {
        for (std::size_t s = 0; s < ids.size(); ++s) {
            const auto [at, size] =
                IndexChunk(w, "ix0" + std::to_string(s), ids[s], moviAt + 8, chunks);
            const std::size_t room = rooms[s];
            w.PatchU32(room + 12, static_cast<std::uint32_t>(list + 1));
            const std::size_t entry = room + 32 + 16 * list;
            w.PatchU32(entry, static_cast<std::uint32_t>(at));
            w.PatchU32(entry + 4, 0);
            w.PatchU32(entry + 8, size);
            // Audio without a sample size counts its chunks, as video does.
            std::uint32_t duration = 0;
            for (const Chunk& c : chunks)
                duration += c.id == ids[s] ? 1 : 0;
            w.PatchU32(entry + 12, duration);
        }
        w.PatchU32(moviAt + 4, static_cast<std::uint32_t>(w.bytes.size() - moviAt - 8));
    };
    if (shape.firstListIndexed)
        closeList(movi, first, 0);
    else
        w.PatchU32(movi + 4, static_cast<std::uint32_t>(w.bytes.size() - movi - 8));
    legacyIndex();
    w.PatchU32(4, static_cast<std::uint32_t>(w.bytes.size() - 8));

    const std::size_t riff = w.bytes.size();
    w.FourCC("RIFF").U32(0xFFFFFFFFu).FourCC("AVIX").FourCC("LIST").U32(0xFFFFFFFFu).FourCC("movi");
    const std::vector<Chunk> second = MovieData(w, shape, video, sound, false,
                                                [](std::size_t) { return 64u; });
    if (shape.closed) {
        closeList(riff + 12, second, 1);
        w.PatchU32(riff + 4, static_cast<std::uint32_t>(w.bytes.size() - riff - 8));
        w.PatchU32(odml, 0x5453494C); // "LIST"
    }
    return w.bytes;
}

} // namespace test_support
