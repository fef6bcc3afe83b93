#include "tests/support/extended_other_writer_file.h"

#include <numeric>
#include <string>

namespace test_support {
namespace {

// Room for the super index entries of up to four RIFF lists.
constexpr std::uint32_t SuperIndexRoom = 24 + 16 * 4;

struct Listed {
    std::size_t position; // of the chunk header
    std::uint32_t size;
    bool key;
};

// A stream list; returns where its super index lies.
std::size_t StreamList(ByteWriter& w, const char* type, std::uint32_t rate, std::uint32_t length,
                       std::uint32_t sampleSize, const Bytes& format, const char* chunkId,
                       std::size_t lists) {
    w.FourCC("LIST").U32(4 + 64 + 8 + static_cast<std::uint32_t>(format.size()) + 8 + SuperIndexRoom)
        .FourCC("strl");
    w.FourCC("strh").U32(56).FourCC(type).Zeros(16).U32(1).U32(rate).U32(0).U32(length)
        .U32(0).U32(0).U32(sampleSize).Zeros(8);
    w.FourCC("strf").U32(static_cast<std::uint32_t>(format.size())).Raw(format);
    const std::size_t indx = w.Size();
    w.FourCC("indx").U32(SuperIndexRoom).U16(4).U8(0).U8(0).U32(static_cast<std::uint32_t>(lists))
        .FourCC(chunkId).Zeros(12);
    w.Zeros(SuperIndexRoom - 24);
    return indx;
}

// The standard index chunk of one stream's chunks in the movi list whose type lies at
// `base`; patches its entry into the super index at `indx`.
void IndexChunk(ByteWriter& w, const char* id, const char* chunkId, std::size_t base,
                const std::vector<Listed>& chunks, std::size_t indx, std::size_t list,
                std::uint32_t blockAlign) {
    const std::size_t at = w.Size();
    const auto size = static_cast<std::uint32_t>(24 + 8 * chunks.size());
    w.FourCC(id).U32(size).U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(chunks.size()))
        .FourCC(chunkId).U64(base).U32(0);
    std::uint32_t bytes = 0;
    for (const Listed& c : chunks) {
        w.U32(static_cast<std::uint32_t>(c.position + 8 - base)).U32(c.size | (c.key ? 0u : 0x80000000u));
        bytes += c.size;
    }
    const std::size_t entry = indx + 32 + 16 * list;
    w.PatchU32(entry, static_cast<std::uint32_t>(at));
    w.PatchU32(entry + 4, static_cast<std::uint32_t>(std::uint64_t{at} >> 32));
    w.PatchU32(entry + 8, size + 8);
    w.PatchU32(entry + 12, blockAlign == 0 ? static_cast<std::uint32_t>(chunks.size()) : bytes / blockAlign);
}

} // namespace

Bytes MakeExtendedOtherWriterFile(const ExtendedOtherWriterFile& shape) {
    const std::size_t lists = shape.framesPerList.size();
    const auto frames = static_cast<std::uint32_t>(
        std::accumulate(shape.framesPerList.begin(), shape.framesPerList.end(), std::size_t{0}));
    const std::uint32_t firstFrames = lists == 0 ? 0 : static_cast<std::uint32_t>(shape.framesPerList[0]);
    ByteWriter w;
    w.FourCC("RIFF").U32(0).FourCC("AVI ");
    const std::size_t hdrl = w.Size();
    w.FourCC("LIST").U32(0).FourCC("hdrl");
    w.FourCC("avih").U32(56).U32(40000).Zeros(4).U32(0).U32(0x910).U32(firstFrames).U32(0).U32(2)
        .Zeros(4).U32(64).U32(48).Zeros(16);
    ByteWriter video;
    video.U32(40).U32(64).U32(48).U16(1).U16(24).FourCC("H264").Zeros(20);
    const std::size_t videoIndx = StreamList(w, "vids", 25, frames, 0, video.bytes, "00dc", lists);
    ByteWriter audio;
    audio.U16(1).U16(2).U32(44100).U32(44100 * ExtendedAudioBlock).U16(ExtendedAudioBlock).U16(16);
    const std::size_t audioIndx =
        StreamList(w, "auds", 44100, frames * (ExtendedAudioChunk / ExtendedAudioBlock),
                   ExtendedAudioBlock, audio.bytes, "01wb", lists);
    w.FourCC("LIST").U32(4 + 8 + 248).FourCC("odml").FourCC("dmlh").U32(248).U32(frames).Zeros(244);
    w.PatchU32(hdrl + 4, static_cast<std::uint32_t>(w.Size() - hdrl - 8));

    std::size_t riff = 0;
    std::uint8_t fill = 0;
    for (std::size_t list = 0; list < lists; ++list) {
        if (list > 0) {
            riff = w.Size();
            w.FourCC("RIFF").U32(0).FourCC("AVIX");
        }
        const std::size_t movi = w.Size();
        w.FourCC("LIST").U32(0).FourCC("movi");
        std::vector<Listed> videoChunks;
        std::vector<Listed> audioChunks;
        for (std::size_t i = 0; i < shape.framesPerList[list]; ++i) {
            const auto size = static_cast<std::uint32_t>(101 + i);
            videoChunks.push_back({w.Size(), size, i == 0});
            w.FourCC("00dc").U32(size);
            for (std::uint32_t b = 0; b < size; ++b)
                w.U8(fill++);
            w.Zeros(size % 2);
            audioChunks.push_back({w.Size(), ExtendedAudioChunk, true});
            w.FourCC("01wb").U32(ExtendedAudioChunk).Zeros(ExtendedAudioChunk);
        }
        IndexChunk(w, "ix00", "00dc", movi + 8, videoChunks, videoIndx, list, 0);
        IndexChunk(w, "ix01", "01wb", movi + 8, audioChunks, audioIndx, list, ExtendedAudioBlock);
        w.PatchU32(movi + 4, static_cast<std::uint32_t>(w.Size() - movi - 8));
        if (list == 0) {
            std::vector<Listed> all;
            for (std::size_t i = 0; i < videoChunks.size(); ++i)
                all.insert(all.end(), {videoChunks[i], audioChunks[i]});
            w.FourCC("idx1").U32(static_cast<std::uint32_t>(16 * all.size()));
            for (std::size_t i = 0; i < all.size(); ++i)
                w.FourCC(i % 2 == 0 ? "00dc" : "01wb").U32(all[i].key ? 0x10u : 0u)
                    .U32(static_cast<std::uint32_t>(all[i].position - movi - 8)).U32(all[i].size);
        }
        w.PatchU32(riff + 4, static_cast<std::uint32_t>(w.Size() - riff - 8));
    }
    return w.bytes;
}

} // namespace test_support
