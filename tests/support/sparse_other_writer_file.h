#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A file as GStreamer's avimux lays one out, in one RIFF list whatever its size (as a
// writer without OpenDML does): a video stream of a coding no decoder knows (its payloads
// are zeros) and a PCM audio stream, each stream list with
// a JUNK chunk reserved for a super index behind its format, an odml list, then a frame
// ("00db" every tenth, else "00dc") and a block of sound ("01wb") in turn. The payloads are
// holes, so that a file of many gigabytes costs little disk. Cut `cut` bytes before its end,
// as a killed writer leaves it: sizes and counts still 0.
struct SparseOtherWriterFile {
    std::size_t frames = 0;
    std::uint32_t frameSize = 0;
    std::uint32_t soundSize = 0;
    // The room each stream list reserves for a super index, JUNK header included; 0 for
    // none.
    std::uint32_t videoSuperIndexRoom = 536;
    std::uint32_t audioSuperIndexRoom = 536;
    // A JUNK chunk of this many bytes behind the header list, as writers pad their headers
    // to a round size; 0 for none.
    std::uint32_t headerPadding = 0;
    std::uint64_t cut = 0;
};

inline constexpr std::uint16_t SparseSoundBlock = 4;

// 4.3 GiB in one RIFF list: 24 MiB frames, each with 4,000 bytes of sound (less than ffmpeg
// makes a packet of), cut inside the last frame.
inline SparseOtherWriterFile PastFourGibibytes() {
    return {.frames = 183, .frameSize = 24u << 20, .soundSize = 4000, .cut = 1000};
}

struct SparseChunk {
    std::string id;
    std::uint64_t position = 0; // of the header
    std::uint32_t size = 0;
};

struct WrittenOtherWriterFile {
    std::uint64_t size = 0;
    // Those wholly inside the file, in file order.
    std::vector<SparseChunk> chunks;
};

WrittenOtherWriterFile WriteSparseOtherWriterFile(const std::filesystem::path& path,
                                                  const SparseOtherWriterFile& spec);

} // namespace test_support
