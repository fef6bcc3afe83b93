/*
 * Builds one input file for each worst case, chosen by the switch in WriteWorstCase. Shapes that
 * need a valid recording in front make it with RecordingWriter or GenerateRecording and finish it
 * first. Only then is the same file extended, or opened again with stdio to append to it or patch
 * it in place. Most shapes are written in whole units or blocks, so a file can end past the
 * requested size, and callers should go by the returned one. A failed open, write or close throws
 * and leaves behind what was written so far.
 */
#include "bench/worst_case_inputs.h"

#include "bench/recording_generator.h"
#include "tools/recording_writer/recording_writer.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// The picture size is the same for every shape. With 0 as framesPerIndexChunk the recording gets
// no index chunks.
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
    // Close must come before the file is opened again for appending, so that the headers are
    // complete on disk and the chunks land behind them.
    RecordingWriter headers(file, Format(1024, 0));
    headers.Close();
    std::FILE* out = std::fopen(file.c_str(), "ab");
    if (out == nullptr)
        throw std::runtime_error("cannot open " + file.string());
    std::vector<char> block(1 << 20);
    // 8 divides the block evenly, giving 131,072 whole copies, so the pattern runs on unbroken
    // from block to block. The ninth element of `chunk` is the literal's own terminator and is not
    // copied.
    for (std::size_t i = 0; i < block.size(); i += 8)
        std::memcpy(block.data() + i, chunk, 8);
    std::uint64_t position = std::filesystem::file_size(file);
    bool written = true;
    while (written && position < size) {
        // What remains is rounded up to a multiple of 8, so that the last chunk is whole: 13 bytes
        // left become (13 + 7) / 8 * 8 = 16. The file ends at most 7 bytes past `size`, unless the
        // headers alone are longer.
        const std::size_t piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(block.size(), (size - position + 7) / 8 * 8));
        written = std::fwrite(block.data(), 1, piece, out) == piece;
        position += piece;
    }
    // fclose stands first so that the file is closed even after a short write. It also reports
    // buffered bytes that could not be flushed.
    if (std::fclose(out) != 0 || !written)
        throw std::runtime_error("cannot write " + file.string());
    return position;
}

// A short recording of 64-byte frames, then `unit` repeated up to `size`: what a hostile
// tail costs when the walk has nothing but the frames before it to judge sizes by.
std::uint64_t WriteHostileTail(const std::filesystem::path& file, const std::vector<char>& unit,
                               std::uint64_t size) {
    {
        // The inner scope ends the writer's life before the file is opened a second time.
        RecordingWriter recording(file, Format(1024, 0));
        const std::vector<char> payload(64, 'p');
        for (int i = 0; i < 200; ++i)
            recording.AddFrame(i % 30 == 0, payload.data(), 64);
        recording.Close();
    }
    std::FILE* out = std::fopen(file.c_str(), "ab");
    if (out == nullptr)
        throw std::runtime_error("cannot open " + file.string());
    std::vector<char> block;
    // Only whole units go into the block, so repeating the block never breaks the pattern: a unit
    // of 152 bytes fits 6,898 times and leaves 80 bytes unused. `unit` must not be empty or longer
    // than 1 MiB, or the loops here would not end.
    while (block.size() + unit.size() <= (1 << 20))
        block.insert(block.end(), unit.begin(), unit.end());
    std::uint64_t position = std::filesystem::file_size(file);
    bool written = true;
    while (written && position < size) {
        // The last block is not shortened, so the file can pass `size` by almost a whole block.
        written = std::fwrite(block.data(), 1, block.size(), out) == block.size();
        position += block.size();
    }
    if (std::fclose(out) != 0 || !written)
        throw std::runtime_error("cannot write " + file.string());
    return position;
}

// Appends the four id characters, without a terminator, and the size with its lowest byte first:
// 96 becomes 60 00 00 00 in hex.
void PutHeader(std::vector<char>& bytes, const char* id, std::uint32_t size) {
    bytes.insert(bytes.end(), id, id + 4);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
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
    case WorstCase::PlantedHeaders:
        return "planted headers";
    case WorstCase::NearMissChains:
        return "near-miss chains";
    case WorstCase::ManyDamagedPlaces:
        return "many damaged places";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

std::uint64_t WriteWorstCase(WorstCase shape, const std::filesystem::path& file,
                             std::uint64_t size) {
    switch (shape) {
    case WorstCase::ZeroTail: {
        GeneratorSettings settings;
        // The recording aims at 1 MiB whatever `size` is. A smaller `size` would make the resize
        // below cut into it instead of adding zeros.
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
        // The position is checked before each frame, so the last one can pass `size`. The result
        // is read from the file system after Close, so that whatever Close adds is counted.
        while (out.Position() < size)
            out.AddFrame(false, nullptr, 0);
        out.Close();
        return std::filesystem::file_size(file);
    }
    case WorstCase::SparseZeros: {
        // Opening with "wb" empties a file left from an earlier run. Without that, the resize
        // would keep its old bytes in place of zeros.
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
        // The fixed seed gives the same bytes on every run, which keeps measurements comparable.
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block((1 << 20) / 8);
        bool written = true;
        // Whole blocks of 1 MiB are written, so a `size` of 1.5 MiB gives a file of 2 MiB.
        for (std::uint64_t position = 0; written && position < size; position += 1 << 20) {
            for (std::uint64_t& word : block)
                word = random();
            written = std::fwrite(block.data(), 1, 1 << 20, out) == 1 << 20;
        }
        if (std::fclose(out) != 0 || !written)
            throw std::runtime_error("cannot write " + file.string());
        return std::filesystem::file_size(file);
    }
    case WorstCase::PlantedHeaders: {
        // The size is a multiple of 16: the next header it points at lies in the filler.
        std::vector<char> unit;
        PutHeader(unit, "00dc", 96);
        // The unit is 8 + 8 = 16 bytes. A header at offset 0 points to 8 + 96 = 104, which is 8
        // bytes past the header at 96.
        unit.insert(unit.end(), 8, '\xA5');
        return WriteHostileTail(file, unit, size);
    }
    case WorstCase::NearMissChains: {
        std::vector<char> unit;
        PutHeader(unit, "00dc", 64);
        unit.insert(unit.end(), 64, '\xA5');
        PutHeader(unit, "00dc", 64);
        // The first header, at offset 0, leads to 8 + 64 = 72, where the second one stands. That
        // one leads to 144, but the 8 extra filler bytes move the next unit to 152, so the chain
        // breaks there.
        unit.insert(unit.end(), 64 + 8, '\xA5');
        return WriteHostileTail(file, unit, size);
    }
    case WorstCase::ManyDamagedPlaces: {
        std::vector<std::uint64_t> damaged;
        {
            // Index chunks long enough that the super index lists them all at any size
            // the bench asks for.
            RecordingWriter out(file, Format(16384, 2000));
            for (std::uint64_t frame = 0; out.Position() < size; ++frame) {
                // The position is taken before the frame is added, so that it marks where the
                // frame starts. Frames 1, 3, 5 and so on are damaged. Those passed with true below
                // (0, 30, 60) have even numbers and stay whole.
                if (frame % 2 == 1)
                    damaged.push_back(out.Position());
                out.AddFrame(frame % 30 == 0, nullptr, 3000);
            }
            out.Close();
        }
        // "r+b" keeps the contents and allows writing anywhere in them; "wb" would empty the
        // recording just made.
        std::FILE* out = std::fopen(file.c_str(), "r+b");
        if (out == nullptr)
            throw std::runtime_error("cannot open " + file.string());
        const char noId[4] = {'\x01', '\xFE', '\x00', '\x7F'};
        bool written = true;
        // Four bytes replace four, so the sizes and payloads behind the ids stay and the file
        // keeps its length. After the first failure the remaining places are passed over.
        for (std::uint64_t at : damaged)
            written = written && std::fseek(out, static_cast<long>(at), SEEK_SET) == 0 &&
                      std::fwrite(noId, 1, 4, out) == 4;
        if (std::fclose(out) != 0 || !written)
            throw std::runtime_error("cannot write " + file.string());
        return std::filesystem::file_size(file);
    }
    }
    throw std::invalid_argument("unknown worst case");
}
