#include "tests/support/other_writer_file.h"

#include <string>
#include <vector>

namespace test_support {
namespace {

void VideoStreamList(ByteWriter& w, bool superIndex) {
    w.FourCC("LIST").U32(4 + 64 + 48 + 8 + 256).FourCC("strl");
    w.FourCC("strh").U32(56).FourCC("vids").FourCC("H264").Zeros(12).U32(1).U32(25).Zeros(28);
    w.FourCC("strf").U32(40).U32(40).U32(64).U32(48).U16(1).U16(24).FourCC("H264").Zeros(20);
    // Room for a super index, and "00dc" named in it as a writer names its chunk id.
    w.FourCC(superIndex ? "indx" : "JUNK").U32(256).U32(0x04000004).U32(superIndex ? 1 : 0);
    w.FourCC("00dc").Zeros(244);
}

void AudioStreamList(ByteWriter& w) {
    w.FourCC("LIST").U32(4 + 64 + 26).FourCC("strl");
    w.FourCC("strh").U32(56).FourCC("auds").U32(0).Zeros(12).U32(1).U32(44100).Zeros(28);
    w.FourCC("strf").U32(18).U16(0x0055).U16(2).U32(44100).U32(16000).U16(1).U16(0).U16(0);
}

} // namespace

Bytes MakeOtherWriterFile(const OtherWriterFile& shape) {
    ByteWriter w;
    w.FourCC("RIFF").U32(0).FourCC("AVI ");
    const std::size_t hdrl = w.bytes.size();
    w.FourCC("LIST").U32(0).FourCC("hdrl");
    w.FourCC("avih").U32(56).U32(40000).Zeros(12).U32(static_cast<std::uint32_t>(shape.frames))
        .Zeros(4).U32(shape.audio ? 2 : 1).Zeros(28);
    if (shape.audio && shape.audioFirst)
        AudioStreamList(w);
    VideoStreamList(w, shape.killedInExtendedList);
    if (shape.audio && !shape.audioFirst)
        AudioStreamList(w);
    w.FourCC("LIST").U32(4 + 8 + 248).FourCC("odml").FourCC("dmlh").U32(248).Zeros(248);
    w.PatchU32(hdrl + 4, static_cast<std::uint32_t>(w.bytes.size() - hdrl - 8));
    w.FourCC("LIST").U32(4 + 14).FourCC("INFO").FourCC("ISFT").U32(6).FourCC("Lavf").Zeros(2);
    w.FourCC("JUNK").U32(64).Zeros(64);
    const std::size_t movi = w.bytes.size();
    w.FourCC("LIST").U32(0).FourCC("movi");
    const std::string video = shape.audio && shape.audioFirst ? "01dc" : "00dc";
    const std::string sound = shape.audio && shape.audioFirst ? "00wb" : "01wb";
    struct Entry {
        std::string id;
        std::uint32_t flags;
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::vector<Entry> index;
    for (std::size_t i = 0; i < shape.frames; ++i) {
        const auto size = static_cast<std::uint32_t>(100 + i);
        index.push_back({video, i == 0 ? 0x10u : 0u,
                         static_cast<std::uint32_t>(w.bytes.size() - movi - 8), size});
        w.FourCC(video).U32(size);
        for (std::uint32_t b = 0; b < size; ++b)
            w.U8(static_cast<std::uint8_t>(i + b));
        w.Zeros(size % 2);
        if (shape.audio) {
            index.push_back({sound, 0x10u, static_cast<std::uint32_t>(w.bytes.size() - movi - 8), 40});
            w.FourCC(sound).U32(40).Zeros(40);
        }
    }
    if (shape.killedInExtendedList) {
        w.PatchU32(movi + 4, static_cast<std::uint32_t>(w.bytes.size() - movi - 8));
        w.PatchU32(4, static_cast<std::uint32_t>(w.bytes.size() - 8));
        w.FourCC("RIFF").U32(0).FourCC("AVIX").FourCC("LIST").U32(0).FourCC("movi");
        for (std::size_t i = 0; i < shape.frames; ++i)
            w.FourCC(video).U32(64).Zeros(64);
        return w.bytes;
    }
    if (shape.closed) {
        w.PatchU32(movi + 4, static_cast<std::uint32_t>(w.bytes.size() - movi - 8));
        w.FourCC("idx1").U32(static_cast<std::uint32_t>(16 * index.size()));
        for (const Entry& e : index)
            w.FourCC(e.id).U32(e.flags).U32(e.offset).U32(e.size);
        w.PatchU32(4, static_cast<std::uint32_t>(w.bytes.size() - 8));
    }
    return w.bytes;
}

} // namespace test_support
