#include "tests/support/sparse_other_writer_file.h"

#include "tools/recording_writer/file_sink.h"

namespace test_support {
namespace {

void Room(ByteSink& sink, std::uint32_t room) {
    if (room != 0)
        sink.FourCC("JUNK").U32(room - 8).Zeros(room - 8);
}

} // namespace

WrittenOtherWriterFile WriteSparseOtherWriterFile(const std::filesystem::path& path,
                                                  const SparseOtherWriterFile& spec) {
    FileSink sink(path);
    sink.FourCC("RIFF").U32(0).FourCC("AVI ");
    const std::uint32_t videoList = 4 + 64 + 48 + spec.videoSuperIndexRoom;
    const std::uint32_t audioList = 4 + 64 + 26 + spec.audioSuperIndexRoom;
    sink.FourCC("LIST").U32(4 + 64 + 8 + videoList + 8 + audioList + 8 + 4 + 256).FourCC("hdrl");
    sink.FourCC("avih").U32(56).U32(40000).Zeros(12).U32(0).Zeros(4).U32(2).Zeros(28);
    sink.FourCC("LIST").U32(videoList).FourCC("strl");
    sink.FourCC("strh").U32(56).FourCC("vids").FourCC("TVKX").Zeros(12).U32(1).U32(25).Zeros(28);
    sink.FourCC("strf").U32(40).U32(40).U32(64).U32(48).U16(1).U16(24).FourCC("TVKX").Zeros(20);
    Room(sink, spec.videoSuperIndexRoom);
    sink.FourCC("LIST").U32(audioList).FourCC("strl");
    sink.FourCC("strh").U32(56).FourCC("auds").U32(0).Zeros(12).U32(SparseSoundBlock)
        .U32(4 * 44100).Zeros(16).U32(SparseSoundBlock).Zeros(8);
    sink.FourCC("strf").U32(18).U16(1).U16(2).U32(44100).U32(4 * 44100).U16(SparseSoundBlock)
        .U16(16).U16(0);
    Room(sink, spec.audioSuperIndexRoom);
    sink.FourCC("LIST").U32(4 + 256).FourCC("odml").FourCC("dmlh").U32(248).Zeros(248);
    Room(sink, spec.headerPadding);
    sink.FourCC("LIST").U32(0).FourCC("movi");

    WrittenOtherWriterFile written;
    const auto add = [&](const char* id, std::uint32_t size) {
        written.chunks.push_back({id, sink.Position(), size});
        sink.FourCC(id).U32(size);
        sink.Hole(size + size % 2);
    };
    for (std::size_t i = 0; i < spec.frames; ++i) {
        add(i % 10 == 0 ? "00db" : "00dc", spec.frameSize);
        add("01wb", spec.soundSize);
    }
    written.size = sink.Position() - spec.cut;
    sink.Close(written.size);
    while (!written.chunks.empty() &&
           written.chunks.back().position + 8 + written.chunks.back().size > written.size)
        written.chunks.pop_back();
    return written;
}

} // namespace test_support
