#pragma once

#include "tests/support/byte_writer.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// How ffprobe and ffmpeg read the repair of another writer's cut file, against the chunks
// the cut file holds.
namespace test_support {

struct StreamChunkAt {
    int stream = 0;
    std::uint64_t pos = 0; // of the payload, as ffprobe gives a packet's
    std::uint64_t size = 0;
    bool operator==(const StreamChunkAt&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StreamChunkAt& c);

// The complete chunks of every stream in a cut file's movie list, in file order.
std::vector<StreamChunkAt> CompleteChunks(const Bytes& file);
// The same of a file on disk, read chunk header by chunk header, in each movie list of each
// RIFF list, "AVI " and "AVIX": a file past 1 GiB is not read whole. A list whose size is a
// placeholder or runs past the file's end runs to the end.
std::vector<StreamChunkAt> CompleteChunks(const std::filesystem::path& file);

// ffprobe reads from `repaired`, by its index and chunk by chunk, every stream's complete
// chunks of `input` (the bytes of `cut`) at the same positions, and ffmpeg decodes it
// without a message that it does not give for `cut` too.
void ExpectStreamsOfTheCut(const std::string& cut, const Bytes& input, const std::string& repaired);
// The same for a cut file too large to hold in memory, whose chunks are walked on disk.
void ExpectStreamsOfTheCut(const std::string& cut, const std::string& repaired);

} // namespace test_support
