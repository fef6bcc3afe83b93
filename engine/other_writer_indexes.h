#pragma once

#include "engine/avi_format/chunk_reader.h"
#include "engine/other_writer_scan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The standard index chunks ("ix##") that another writer put in the RIFF lists it closed
// before it was cut off, read against the walk: the repair lists them in the super index
// as they are, and the last list, which no index chunk covers, gets new ones.

// An index chunk as a super index names it: where it lies and its whole size, header
// included. A position of 0 stands for none, where the stream has no chunk in the list.
struct ListIndexChunk {
    std::uint64_t position = 0;
    std::uint32_t size = 0;
};

struct WriterIndexes {
    // Every closed list holds an index chunk of each declared stream that has chunks in it,
    // and each lists exactly that stream's chunks of that list, where they lie, with
    // their sizes.
    bool agree = true;
    // [stream][list]: the index chunk of each closed list.
    std::vector<std::vector<ListIndexChunk>> chunks;
    // [stream]: the writer's indexes listed chunks of the stream and flagged every one of
    // them a key frame, as a writer does for codings of key frames only.
    std::vector<bool> everyChunkKey;
};

// The lists of `data` that their writer closed: all of them where the walk ended at the
// end of one, else all but the last.
std::size_t ClosedLists(const OtherWriterData& data) noexcept;

// Chunks that the index chunks of a closed list place wholly inside a damaged stretch of it
// are restored: their headers go back where they lie (`restored`), they join the walked
// chunks, and the stretch keeps only the bytes around them. Where the writer's index
// chunks were themselves damaged, nothing is restored and they no longer agree.
void RestoreFromWriterIndexes(AVIFormat::CChunkReader& reader, OtherWriterData& data,
                              std::vector<HeaderPatch>& restored);

WriterIndexes ReadWriterIndexes(AVIFormat::CChunkReader& reader, const OtherWriterData& data,
                                std::size_t streams);
