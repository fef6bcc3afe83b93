#include "bench/worst_case_inputs.h"

#include "bench/recording_generator.h"
#include "tools/recording_writer/recording_writer.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

RecordingFormat Format(std::uint32_t indexChunkLength, std::uint32_t framesPerIndexChunk) {
    RecordingFormat format;
    format.width = 1920;
    format.height = 1080;
    format.indexChunkLength = indexChunkLength;
    format.framesPerIndexChunk = framesPerIndexChunk;
    return format;
}

// The headers alone, then `chunk` repeated up to `size`, written a MiB at a time.
std::uint64_t WriteRepeated(const std::filesystem::path& file, const char (&chunk)[9],
                            std::uint64_t size) {
    RecordingWriter headers(file, Format(1024, 0));
    headers.Close();
    std::FILE* out = std::fopen(file.c_str(), "ab");
    if (out == nullptr)
        throw std::runtime_error("cannot open " + file.string());
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); i += 8)
        std::memcpy(block.data() + i, chunk, 8);
    std::uint64_t position = std::filesystem::file_size(file);
    bool written = true;
    while (written && position < size) {
        const std::size_t piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(block.size(), (size - position + 7) / 8 * 8));
        written = std::fwrite(block.data(), 1, piece, out) == piece;
        position += piece;
    }
    if (std::fclose(out) != 0 || !written)
        throw std::runtime_error("cannot write " + file.string());
    return position;
}

} // namespace

std::string WorstCaseName(WorstCase shape) {
    switch (shape) {
    case WorstCase::ZeroTail:
        return "zero tail";
    case WorstCase::EmptyFrames:
        return "empty frames";
    case WorstCase::TinyIndexChunks:
        return "tiny index chunks";
    case WorstCase::SparseZeros:
        return "holes";
    case WorstCase::RandomBytes:
        return "random bytes";
    }
    return "?";
}

std::uint64_t WriteWorstCase(WorstCase shape, const std::filesystem::path& file,
                             std::uint64_t size) {
    switch (shape) {
    case WorstCase::ZeroTail: {
        GeneratorSettings settings;
        settings.targetSize = 1 << 20;
        settings.meanFrameSize = 3000;
        GenerateRecording(file, settings);
        // Zeros that take no room on disk, as a preallocated file's tail.
        std::filesystem::resize_file(file, size);
        return size;
    }
    case WorstCase::EmptyFrames:
        return WriteRepeated(file, "00dc\0\0\0\0", size);
    case WorstCase::TinyIndexChunks: {
        RecordingWriter out(file, Format(40, 1));
        while (out.Position() < size)
            out.AddFrame(false, nullptr, 0);
        out.Close();
        return std::filesystem::file_size(file);
    }
    case WorstCase::SparseZeros: {
        std::FILE* created = std::fopen(file.c_str(), "wb");
        if (created == nullptr || std::fclose(created) != 0)
            throw std::runtime_error("cannot create " + file.string());
        std::filesystem::resize_file(file, size);
        return size;
    }
    case WorstCase::RandomBytes: {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr)
            throw std::runtime_error("cannot open " + file.string());
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block((1 << 20) / 8);
        bool written = true;
        for (std::uint64_t position = 0; written && position < size; position += 1 << 20) {
            for (std::uint64_t& word : block)
                word = random();
            written = std::fwrite(block.data(), 1, 1 << 20, out) == 1 << 20;
        }
        if (std::fclose(out) != 0 || !written)
            throw std::runtime_error("cannot write " + file.string());
        return std::filesystem::file_size(file);
    }
    }
    throw std::invalid_argument("unknown worst case");
}
