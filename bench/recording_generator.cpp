#include "bench/recording_generator.h"

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Little-endian output that knows its position, over a large stdio buffer.
class LeFile {
public:
    explicit LeFile(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "wb")) {
        if (file == nullptr)
            throw std::runtime_error("cannot create " + path.string());
        std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    }
    ~LeFile() {
        if (file != nullptr)
            std::fclose(file);
    }
    LeFile(const LeFile&) = delete;
    LeFile& operator=(const LeFile&) = delete;

    LeFile& U8(std::uint8_t v) { return Raw(&v, 1); }
    LeFile& U16(std::uint16_t v) { return Le(v, 2); }
    LeFile& U32(std::uint32_t v) { return Le(v, 4); }
    LeFile& U64(std::uint64_t v) { return Le(v, 8); }
    LeFile& FourCC(std::string_view code) { return Raw(code.data(), 4); }
    LeFile& Zeros(std::size_t count) {
        static const char zeros[4096] = {};
        while (count > 0) {
            const std::size_t piece = std::min(count, sizeof zeros);
            Raw(zeros, piece);
            count -= piece;
        }
        return *this;
    }
    LeFile& Raw(const void* data, std::size_t count) {
        if (std::fwrite(data, 1, count, file) != count)
            throw std::runtime_error("write failed (disk full?)");
        position += count;
        return *this;
    }
    std::uint64_t Position() const { return position; }

    // Flushed to the disk, so that writing it back does not disturb what is timed next.
    void Close() {
        if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0 || std::fclose(file) != 0) {
            file = nullptr;
            throw std::runtime_error("cannot finish the recording");
        }
        file = nullptr;
    }

private:
    LeFile& Le(std::uint64_t v, int width) {
        unsigned char bytes[8];
        for (int i = 0; i < width; ++i)
            bytes[i] = static_cast<unsigned char>(v >> (8 * i));
        return Raw(bytes, static_cast<std::size_t>(width));
    }

    std::FILE* file;
    std::uint64_t position = 0;
};

struct PendingFrame {
    std::uint64_t position;
    std::uint32_t size;
    bool key;
};

void WriteHeaders(LeFile& out, std::uint32_t l) {
    const std::int32_t width = 1920;
    const std::int32_t height = 1080;
    out.FourCC("RIFF").U32(0).FourCC("AVI ");
    out.FourCC("LIST").U32(0).FourCC("hdrl");
    out.FourCC("avih").U32(56).U32(33333).Zeros(52);
    out.FourCC("LIST").U32(0).FourCC("strl");
    out.FourCC("strh").U32(56).FourCC("vids").FourCC("MJPG").U32(0).U16(0).U16(0);
    out.U32(0).U32(1).U32(30).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(0);
    out.U16(0).U16(0).U16(0).U16(0);
    out.FourCC("strf").U32(40).U32(40).U32(width).U32(height).U16(1).U16(24).FourCC("MJPG");
    out.U32(static_cast<std::uint32_t>(width * height * 3)).U32(0).U32(0).U32(0).U32(0);
    out.FourCC("JUNK").U32(l - 8).Zeros(l - 8);
    out.FourCC("LIST").U32(0).FourCC("odml");
    out.FourCC("dmlh").U32(248).Zeros(248);
    out.FourCC("LIST").U32(0).FourCC("movi");
    out.FourCC("JUNK").U32(l - 8).Zeros(l - 8);
}

void WriteIndexChunk(LeFile& out, std::uint32_t l, std::uint64_t stretchStart,
                     const std::vector<PendingFrame>& frames) {
    const std::uint64_t start = out.Position();
    out.FourCC("ix00").U32(l - 8);
    out.U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(frames.size())).FourCC("00db");
    out.U64(stretchStart).U32(0);
    for (const PendingFrame& frame : frames) {
        out.U32(static_cast<std::uint32_t>(frame.position + 8 - stretchStart));
        out.U32(frame.size | (frame.key ? 0u : 0x80000000u));
    }
    out.Zeros(l - (out.Position() - start));
}

} // namespace

GeneratedRecording GenerateRecording(const std::filesystem::path& file,
                                     const GeneratorSettings& settings) {
    const std::uint32_t mean = settings.meanFrameSize;
    const std::uint32_t spread = std::max<std::uint32_t>(mean / 10, 1);
    const std::uint32_t perChunk = settings.framesPerIndexChunk;
    // A recorder reserves room for the super index up front, so L must hold one entry
    // per index chunk the whole file will have, plus the one a repair adds.
    const std::uint64_t maxChunks =
        settings.targetSize / (std::uint64_t{perChunk} * (mean - spread)) + 2;
    const std::uint64_t needed = std::max<std::uint64_t>(32 + 8 * perChunk, 32 + 16 * maxChunks);
    const std::uint32_t l = static_cast<std::uint32_t>((needed + 1023) / 1024 * 1024);

    std::vector<unsigned char> payload(mean + spread + 1);
    std::mt19937 random(12345);
    for (unsigned char& byte : payload)
        byte = static_cast<unsigned char>(random());
    std::uniform_int_distribution<std::uint32_t> sizes(mean - spread, mean + spread);

    LeFile out(file);
    WriteHeaders(out, l);
    GeneratedRecording result;
    result.indexChunkLength = l;
    std::vector<PendingFrame> pending;
    pending.reserve(perChunk);
    std::uint64_t stretchStart = out.Position();
    std::uint64_t frameNumber = 0;
    while (out.Position() < settings.targetSize) {
        const std::uint32_t size = sizes(random);
        const bool key = frameNumber++ % settings.keyFrameInterval == 0;
        pending.push_back({out.Position(), size, key});
        out.FourCC(key ? "00db" : "00dc").U32(size).Raw(payload.data(), size);
        if (size % 2 != 0)
            out.U8(0);
        ++result.keptFrames;
        if (pending.size() == perChunk) {
            WriteIndexChunk(out, l, stretchStart, pending);
            ++result.indexChunks;
            pending.clear();
            stretchStart = out.Position();
        }
    }
    // The repaired movie data ends behind the last frame, or where the last index chunk
    // began when no frame follows it.
    const std::uint64_t dataEnd = pending.empty() ? out.Position() - l : out.Position();
    result.repairedSize = dataEnd + 8 + 16 * result.keptFrames;

    const std::uint32_t cutSize = mean;
    out.FourCC("00dc").U32(cutSize).Raw(payload.data(), cutSize / 2);
    result.fileSize = out.Position();
    out.Close();
    return result;
}
