#pragma once

#include "engine/avi_format/chunk_reader.h"
#include "engine/avi_format/four_cc.h"
#include "engine/footing_search.h"
#include "engine/movie_data_copy.h"
#include "engine/recording_layout.h"
#include "engine/repair_plan.h"

#include <cstddef>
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

// One RIFF list of the movie data: where its RIFF and movi lists start, the range of its
// stream chunks in `OtherWriterData::chunks`, and the standard index chunks ("ix##") the
// writer put in it.
struct OtherWriterList {
    std::uint64_t riffAt = 0;
    std::uint64_t moviAt = 0;
    // Where the movi list of a list the writer closed ends: at its legacy index or at the
    // next list; 0 for the list the cut left open.
    std::uint64_t moviEnd = 0;
    std::size_t firstChunk = 0;
    std::size_t endChunk = 0;
    std::vector<StreamChunk> indexChunks;
};

struct OtherWriterData {
    enum class Outcome {
        Walked,
        Cancelled,
        // Laid out in a way the repair cannot close: not repaired.
        Unsupported,
    };
    Outcome outcome = Outcome::Walked;
    std::vector<StreamChunk> chunks;
    // The RIFF lists the walk entered, the first one the file's own. Every list but the
    // last was closed by its writer; the last one is the list the cut left open, unless the
    // walk ended at the end of a closed one (`lastClosed`).
    std::vector<OtherWriterList> lists;
    bool lastClosed = false;
    // Laid out past one RIFF list, which the repair keeps: the walk met a further list,
    // whether or not it kept it.
    bool SeveralLists() const noexcept { return lists.size() > 1 || lastClosed; }
    // Where the last complete chunk ends: the data kept.
    std::uint64_t dataEnd = 0;
    // Behind the data lie bytes that are no chunk and not the cut one: damage, which the
    // source still holds in some form.
    bool dataDropped = false;
    // Chunks lie inside "rec " lists, which a RIFF list cannot end in.
    bool recLists = false;
    // Chunks of a stream the header list does not declare: copied, indexed by nothing.
    bool undeclaredStreams = false;
    // The frames of codings that mix key and delta frames whose first bytes show a key
    // picture, by where their headers lie, in file order.
    std::vector<std::uint64_t> keyFrames;
    // Damaged stretches the walk got past, each up to a footing behind it: the copy covers
    // each with JUNK, and no index lists what they held.
    std::vector<JunkSpan> damage;
};

// Walks the movie list of `layout` to the end of the file: stream chunks are kept, JUNK
// stepped over, "rec " lists entered, index chunks noted, and the movi list of each
// further RIFF list ("AVIX") entered as the file's writer laid them out.
// What the walk has passed of the file, from its first byte on, goes to `copy` as it goes:
// every byte up to the end of the last complete chunk keeps its place in the repair.
OtherWriterData WalkOtherWriterData(AVIFormat::CChunkReader& reader, const HeaderLayout& layout,
                                    std::uint64_t inputSize, CScanProgress& progress,
                                    IMovieDataCopy& copy);

// The number of the stream a chunk id names ("01wb": 1), or -1 where it names none.
int StreamNumber(AVIFormat::FourCC id) noexcept;
