#pragma once

#include "engine/avi_format/chunk_reader.h"
#include "engine/avi_format/four_cc.h"
#include "engine/footing_search.h"
#include "engine/recording_layout.h"

#include <cstdint>
#include <vector>

// A cut-off file of another writer whose header list can be walked keeps that header list
// byte for byte: only what the cut left stale is patched, and its movie data, every stream
// of it, is copied where it lies and indexed anew.

// One chunk of a stream's data in the movie list: its id ("00dc", "01wb", ...), where its
// header lies and its payload size.
struct StreamChunk {
    AVIFormat::FourCC id = 0;
    std::uint64_t position = 0;
    std::uint32_t size = 0;
};

struct OtherWriterData {
    enum class Outcome {
        Walked,
        Cancelled,
        // Past what one RIFF list holds, or laid out in several: not repaired yet.
        Unsupported,
    };
    Outcome outcome = Outcome::Walked;
    std::vector<StreamChunk> chunks;
    // Where the last complete chunk ends: the data kept.
    std::uint64_t dataEnd = 0;
    // Behind the data lie bytes that are no chunk and not the cut one: damage, which the
    // source still holds in some form.
    bool dataDropped = false;
    // Chunks of a stream the header list does not declare: copied, indexed by nothing.
    bool undeclaredStreams = false;
};

// Walks the movie list of `layout` to the end of the file: stream chunks are kept, JUNK
// and index chunks stepped over, "rec " lists entered.
OtherWriterData WalkOtherWriterData(AVIFormat::CChunkReader& reader, const HeaderLayout& layout,
                                    std::uint64_t inputSize, CScanProgress& progress);

// The number of the stream a chunk id names ("01wb": 1), or -1 where it names none.
int StreamNumber(AVIFormat::FourCC id) noexcept;
