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

} // namespace

std::vector<std::uint32_t> SameSizes(std::size_t count, std::uint32_t size) {
    return std::vector<std::uint32_t>(count, size);
}

WrittenRecording WriteSparseRecording(const std::filesystem::path& path,
                                      const SparseRecording& spec) {
    const RecordingBuilder header(spec.layout);
    SparseFile file(path);
    file.WriteAt(0, header.Data());

    WrittenRecording written;
    written.movieStart = header.MovieStart();
    const std::uint32_t length = spec.layout.indexChunkLength;
    std::uint64_t position = header.MovieStart();
    std::uint64_t stretchStart = position;
    std::vector<FrameRecord> pending;
    for (std::size_t frame = 0; frame < spec.frameSizes.size(); ++frame) {
        const bool key = frame % 10 == 0;
        const std::uint32_t size = spec.frameSizes[frame];
        ByteWriter chunkHeader;
        chunkHeader.FourCC(key ? "00db" : "00dc").U32(size);
        file.WriteAt(position, chunkHeader.bytes);
        pending.push_back({position, key ? "00db" : "00dc", size, key});
        written.frames.push_back(pending.back());
        position += 8 + std::uint64_t{size} + (size & 1u);
        if (spec.layout.framesPerIndexChunk == 0 || pending.size() < spec.layout.framesPerIndexChunk)
            continue;
        ByteWriter index;
        index.FourCC("ix00").U32(length - 8);
        index.U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(pending.size())).FourCC("00db");
        index.U64(stretchStart).U32(0);
        for (const FrameRecord& record : pending) {
            index.U32(static_cast<std::uint32_t>(record.position + 8 - stretchStart));
            index.U32(record.size | (record.key ? 0u : 0x80000000u));
        }
        index.Zeros(length - index.Size());
        file.WriteAt(position, index.bytes);
        written.indexChunks.push_back(position);
        position += length;
        stretchStart = position;
        pending.clear();
    }
    written.size = position - spec.cut;
    file.EndAt(written.size);
    while (!written.frames.empty() &&
           written.frames.back().position + 8 + written.frames.back().size > written.size)
        written.frames.pop_back();
    while (!written.indexChunks.empty() && written.indexChunks.back() + length > written.size)
        written.indexChunks.pop_back();
    return written;
}

} // namespace test_support
