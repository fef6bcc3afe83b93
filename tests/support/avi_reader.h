#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A strict reader of repaired files, written apart from the engine: it walks every RIFF
// list of the file by its headers alone and then checks each index against the chunks
// it met, so that a test learns whether the sizes and indexes of a file agree with its
// bytes, however the engine meant to write them.
struct ChunkAt {
    std::uint64_t position; // of the chunk header
    std::string id;
    std::uint32_t size;
};

struct ListAt {
    std::uint64_t position;
    std::string type;
    std::uint32_t size;
};

struct SuperIndexEntry {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t duration;
};

// The header that a super index ("indx") and a standard index chunk ("ix##") share.
struct IndexHeader {
    std::uint16_t longsPerEntry = 0;
    std::uint8_t subType = 0;
    std::uint8_t type = 0; // 0: an index of index chunks, 1: an index of chunks
    std::uint32_t entriesInUse = 0;
    std::string chunkId; // of the chunks it indexes: "00dc", "01wb", ...
};

// What a stream list declares that the counts of its chunks must agree with.
struct StreamDeclared {
    std::string type; // the stream header's "vids", "auds", ...; empty while none was met
    std::uint32_t length = 0;
    std::uint32_t sampleSize = 0;
    std::uint16_t blockAlign = 0; // of an audio stream's format
    bool hasSuperIndex = false;
    IndexHeader superIndexHeader;
    // Those of its entries in use that fit in its chunk.
    std::vector<SuperIndexEntry> superIndex;
};

// An entry of a standard index chunk: where a chunk's payload lies, counted from the index
// chunk's base offset, and its size, whose top bit marks a chunk that is no key frame.
struct StandardIndexEntry {
    std::uint32_t offset;
    std::uint32_t size;
};

struct StandardIndexChunk {
    ChunkAt chunk; // "ix00", "ix01", ...
    IndexHeader header;
    std::uint64_t baseOffset = 0;
    // Those of its entries in use that fit in the chunk.
    std::vector<StandardIndexEntry> entries;
};

struct LegacyEntry {
    std::string id;
    std::uint32_t flags;
    std::uint32_t offset;
    std::uint32_t size;
};

struct AviFile {
    std::vector<ListAt> riffs;
    std::vector<ListAt> movieLists;
    // Every chunk of every "movi" list, in file order.
    std::vector<ChunkAt> movieChunks;
    // The entries of every super index, in file order.
    std::vector<SuperIndexEntry> superIndex;
    // The standard index chunks ("ix##") met in the movie lists, in file order.
    std::vector<StandardIndexChunk> standardIndexes;
    std::vector<LegacyEntry> legacyIndex;
    std::uint32_t mainHeaderFrames = 0;
    std::uint32_t mainHeaderStreams = 0;
    // The length in the last stream header.
    std::uint32_t streamLength = 0;
    // One for each stream list, in order.
    std::vector<StreamDeclared> streams;
    bool extendedHeader = false;
    // A "LIST odml" was met: a JUNK chunk that holds the extended header hides it.
    bool extendedList = false;
    std::uint32_t extendedFrames = 0;
    // Everything that did not add up while the file was walked.
    std::vector<std::string> faults;
};

AviFile ReadAviFile(const std::filesystem::path& path);

// The frames of the file ("00db" and "00dc" chunks of its movie lists), in file order.
std::vector<ChunkAt> Frames(const AviFile& file);
// The chunks of every stream's data ("00dc", "01wb", ...), in file order.
std::vector<ChunkAt> StreamDataChunks(const AviFile& file);

// What does not agree between the indexes and the chunks: every frame must be listed once,
// in order, by the standard index chunks that the super index names, with its size and
// key flag; the legacy index must list the frames of the first RIFF list; the headers'
// frame counts must count them all. Empty when everything agrees.
std::vector<std::string> IndexFaults(const std::filesystem::path& path, const AviFile& file);

// What a strict reader finds wrong in a file of one RIFF list and any streams, such as the
// repair of another writer's file: the legacy index must list exactly the chunks of every
// declared stream in the movi list, in file order, with their sizes, offsets counted from
// the movi list's type and the key flag on every audio chunk and every "db" frame; the main
// header must count the stream lists and the first video stream's chunks (so must the
// extended header, where there is one); each stream header's length must count its chunks,
// or for audio with a sample size its bytes in blocks of the format's block align. Empty
// when everything agrees.
// In a file of several RIFF lists, as libavformat lays out one past 1 GiB, each RIFF list
// holds one movi list, and what a strict reader wants is what SeveralListsStreamFaults
// (tests/support/several_lists_faults.h) says.
std::vector<std::string> StreamFaults(const AviFile& file);

} // namespace test_support
