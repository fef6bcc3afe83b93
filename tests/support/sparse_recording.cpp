#include "tests/support/sparse_recording.h"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace test_support {
namespace {

class SparseFile {
public:
    explicit SparseFile(const std::filesystem::path& path)
        : handle(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (handle < 0)
            throw std::runtime_error("cannot create " + path.string());
    }
    ~SparseFile() { ::close(handle); }

    void WriteAt(std::uint64_t position, const Bytes& bytes) const {
        if (::pwrite(handle, bytes.data(), bytes.size(), static_cast<off_t>(position)) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("sparse write failed");
    }
    void EndAt(std::uint64_t size) const {
        if (::ftruncate(handle, static_cast<off_t>(size)) != 0)
            throw std::runtime_error("sparse truncate failed");
    }

private:
    int handle;
};

struct WrittenFrame {
    std::uint64_t position;
    bool key;
};

} // namespace

std::uint64_t WriteSparseRecording(const std::filesystem::path& path, const SparseRecording& spec) {
    const RecordingBuilder header(spec.layout);
    SparseFile file(path);
    file.WriteAt(0, header.Data());

    const std::uint32_t length = spec.layout.indexChunkLength;
    std::uint64_t position = header.MovieStart();
    std::uint64_t stretchStart = position;
    std::vector<WrittenFrame> pending;
    for (std::uint64_t frame = 0; frame < spec.frames; ++frame) {
        const bool key = frame % 10 == 0;
        ByteWriter chunkHeader;
        chunkHeader.FourCC(key ? "00db" : "00dc").U32(spec.frameSize);
        file.WriteAt(position, chunkHeader.bytes);
        pending.push_back({position, key});
        position += 8 + spec.frameSize + (spec.frameSize & 1u);
        if (spec.layout.framesPerIndexChunk == 0 || pending.size() < spec.layout.framesPerIndexChunk)
            continue;
        ByteWriter index;
        index.FourCC("ix00").U32(length - 8);
        index.U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(pending.size())).FourCC("00db");
        index.U64(stretchStart).U32(0);
        for (const WrittenFrame& written : pending) {
            index.U32(static_cast<std::uint32_t>(written.position + 8 - stretchStart));
            index.U32(spec.frameSize | (written.key ? 0u : 0x80000000u));
        }
        index.Zeros(length - index.Size());
        file.WriteAt(position, index.bytes);
        position += length;
        stretchStart = position;
        pending.clear();
    }
    const std::uint64_t size = position - spec.cut;
    file.EndAt(size);
    return size;
}

} // namespace test_support
