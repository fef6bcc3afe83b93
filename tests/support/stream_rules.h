#pragma once

#include "tests/support/avi_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The rules of the strict reader that files of one RIFF list and of several share.
namespace test_support {

// The stream a chunk id names ("01wb": 1), or -1 where it names none.
int StreamOf(const std::string& id);

struct StreamTally {
    void Add(const ChunkAt& chunk) {
        chunks += 1;
        bytes += chunk.size;
    }
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
};

// Every audio chunk is a key chunk, and so is every "db" frame; a "dc" frame may be a delta
// frame, and a writer's own index may still call it a key frame.
bool MustBeKey(const StreamDeclared& stream, const std::string& chunkId);

// Each stream list must hold a stream header, whose length agrees with the stream's tally
// (one per stream list). Returns the first video stream, or the count of stream lists where
// there is none.
std::size_t StreamLengthFaults(const AviFile& file, const std::vector<StreamTally>& tallies,
                               std::vector<std::string>& faults);

void MainHeaderStreamsFault(const AviFile& file, std::vector<std::string>& faults);

// The chunks of the declared streams in `movi`, in file order.
std::vector<ChunkAt> DeclaredChunks(const AviFile& file, const ListAt& movi,
                                    std::vector<std::string>& faults);

// The legacy index must list exactly `chunks`, those of the declared streams in `movi`
// (named `holder` in the faults), with offsets counted from the movi list's type.
void LegacyIndexFaults(const AviFile& file, const std::vector<ChunkAt>& chunks,
                       const ListAt& movi, const std::string& holder,
                       std::vector<std::string>& faults);

} // namespace test_support
