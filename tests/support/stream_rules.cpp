#include "tests/support/stream_rules.h"

#include <utility>

namespace test_support {
namespace {

// What the header's length of stream `index` must be for its chunks, or a fault where the
// file gives no rule to count them by. Empty when the length agrees.
std::string LengthFault(std::size_t index, const StreamDeclared& stream, const StreamTally& tally) {
    const std::string which = "stream " + std::to_string(index) + " (" + stream.type + ")";
    std::uint64_t expected = tally.chunks;
    if (stream.type == "auds" && stream.sampleSize != 0) {
        if (stream.blockAlign == 0)
            return which + " has a sample size and a block align of 0";
        if (tally.bytes % stream.blockAlign != 0)
            return which + " holds " + std::to_string(tally.bytes) + " bytes, no whole number of " +
                   std::to_string(stream.blockAlign) + "-byte blocks";
        expected = tally.bytes / stream.blockAlign;
    } else if (stream.type != "vids" && stream.type != "auds") {
        return which + ": no length rule for this stream type";
    }
    if (stream.length != expected)
        return which + " header length " + std::to_string(stream.length) + ", its chunks make " +
               std::to_string(expected);
    return {};
}

} // namespace

int StreamOf(const std::string& id) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (id.size() != 4 || !digit(id[0]) || !digit(id[1]))
        return -1;
    return (id[0] - '0') * 10 + (id[1] - '0');
}

bool MustBeKey(const StreamDeclared& stream, const std::string& chunkId) {
    return stream.type == "auds" || chunkId.compare(2, 2, "db") == 0;
}

std::size_t StreamLengthFaults(const AviFile& file, const std::vector<StreamTally>& tallies,
                               std::vector<std::string>& faults) {
    std::size_t video = file.streams.size();
    for (std::size_t i = 0; i < file.streams.size(); ++i) {
        const StreamDeclared& stream = file.streams[i];
        if (stream.type.empty()) {
            faults.push_back("stream list " + std::to_string(i) + " has no stream header");
            continue;
        }
        if (stream.type == "vids" && video == file.streams.size())
            video = i;
        if (std::string fault = LengthFault(i, stream, tallies[i]); !fault.empty())
            faults.push_back(std::move(fault));
    }
    return video;
}

void MainHeaderStreamsFault(const AviFile& file, std::vector<std::string>& faults) {
    if (file.mainHeaderStreams != file.streams.size())
        faults.push_back("the main header counts " + std::to_string(file.mainHeaderStreams) +
                         " streams, the file has " + std::to_string(file.streams.size()) +
                         " stream lists");
}

std::vector<ChunkAt> DeclaredChunks(const AviFile& file, const ListAt& movi,
                                    std::vector<std::string>& faults) {
    std::vector<ChunkAt> chunks;
    const std::uint64_t end = movi.position + 8 + movi.size;
    for (const ChunkAt& chunk : file.movieChunks) {
        if (chunk.position < movi.position || chunk.position >= end)
            continue;
        // The walk does not enter lists inside the movie data ("rec "): their chunks would
        // pass unseen.
        if (chunk.id == "LIST")
            faults.push_back("a list inside the movi list, at " + std::to_string(chunk.position));
        const int stream = StreamOf(chunk.id);
        if (stream >= 0 && static_cast<std::size_t>(stream) < file.streams.size())
            chunks.push_back(chunk);
    }
    return chunks;
}

void LegacyIndexFaults(const AviFile& file, const std::vector<ChunkAt>& chunks,
                       const ListAt& movi, const std::string& holder,
                       std::vector<std::string>& faults) {
    const std::uint64_t moviType = movi.position + 8;
    if (file.legacyIndex.size() != chunks.size())
        faults.push_back("idx1 lists " + std::to_string(file.legacyIndex.size()) + " chunks, " +
                         holder + " holds " + std::to_string(chunks.size()) +
                         " of the declared streams");
    for (std::size_t i = 0; i < file.legacyIndex.size() && i < chunks.size(); ++i) {
        const LegacyEntry& entry = file.legacyIndex[i];
        const ChunkAt& chunk = chunks[i];
        const std::string where = "idx1 entry " + std::to_string(i) + " (" + chunk.id + " at " +
                                  std::to_string(chunk.position) + "): ";
        if (entry.id != chunk.id)
            faults.push_back(where + "lists " + entry.id);
        if (std::uint64_t{entry.offset} + moviType != chunk.position)
            faults.push_back(where + "offset " + std::to_string(entry.offset) +
                             ", the chunk lies " + std::to_string(chunk.position - moviType) +
                             " past the movi list's type");
        if (entry.size != chunk.size)
            faults.push_back(where + "size " + std::to_string(entry.size));
        const StreamDeclared& stream = file.streams[static_cast<std::size_t>(StreamOf(chunk.id))];
        if (MustBeKey(stream, chunk.id) && (entry.flags & 0x10u) == 0)
            faults.push_back(where + "no key flag");
    }
}

} // namespace test_support
