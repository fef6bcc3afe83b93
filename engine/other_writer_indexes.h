#pragma once

#include "engine/avi_format/chunk_reader.h"
#include "engine/other_writer_scan.h"
#include "engine/recording_layout.h"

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

// An index chunk of a closed list that the repair writes anew from the walk, where the
// writer's was damaged or flags audio no key frames: at its place, in its room (or in a damaged stretch of the list, where
// damage took the writer's whole), `length` bytes long, header included.
struct RewrittenListIndex {
    std::size_t stream = 0;
    std::size_t list = 0;
    std::uint64_t position = 0;
    std::uint32_t length = 0;
    // The writer's index chunk, where its room no longer holds the new one: it becomes JUNK.
    std::uint64_t replaced = 0;
};

struct WriterIndexes {
    // Every closed list holds an index chunk of each declared stream that has chunks in it,
    // and each lists exactly that stream's chunks of that list, where they lie, with their
    // sizes, or is written anew (`rewritten`).
    bool agree = true;
    std::vector<RewrittenListIndex> rewritten;
    // The first list's legacy index, written anew from the walk in the room of the writer's,
    // `legacyIndexRoom` bytes behind its chunk header; 0 where the writer's stays. The chunks
    // the writer's flagged key frames, by position, stay key frames: those the repair would
    // not flag by itself.
    std::uint64_t legacyIndexAt = 0;
    std::uint32_t legacyIndexRoom = 0;
    std::vector<std::uint64_t> legacyKeyFrames;
    // [stream][list]: the index chunk of each closed list.
    std::vector<std::vector<ListIndexChunk>> chunks;
    // [stream]: the writer's indexes listed chunks of the stream and flagged every one of
    // them a key frame, as a writer does for codings of key frames only.
    std::vector<bool> everyChunkKey;
};

// Whether the indexes the repair writes flag `chunk` a key frame: its id or its stream's
// coding says so, its first bytes show a key picture, or its writer's own indexes flagged
// it one, or every chunk of its stream.
bool FlagsKeyFrame(const StreamChunk& chunk, const std::vector<DeclaredStream>& streams,
                   const OtherWriterData& data, const WriterIndexes& indexes);

// The lists of `data` that their writer closed: all of them where the walk ended at the
// end of one, else all but the last.
std::size_t ClosedLists(const OtherWriterData& data) noexcept;

// Chunks that the index chunks of a closed list place wholly inside a damaged stretch of it
// are restored: their headers go back where they lie (`restored`), they join the walked
// chunks, and the stretch keeps only the bytes around them. Where the writer's index
// chunks were themselves damaged, nothing is restored and they no longer agree.
void RestoreFromWriterIndexes(AVIFormat::CChunkReader& reader, OtherWriterData& data,
                              std::vector<HeaderPatch>& restored);

// Where an index chunk disagrees with the walk because damage took its entries, or damage
// took it whole, the walk's chunks are listed anew: in its own room where its size still
// fits the chunks it listed, else at the start of a damaged stretch of its list large enough
// for them, which is cut back by that much. A list with no such room is not closed: the
// indexes no longer agree.
// An index chunk of a stream other than video that flags some of its chunks no key frames
// (GStreamer's audio) is written anew in its room too, every chunk a key frame.
WriterIndexes ReadWriterIndexes(AVIFormat::CChunkReader& reader, OtherWriterData& data,
                                const std::vector<DeclaredStream>& declared);

// The first list's legacy index is written anew from the walk, in the room of the writer's,
// with JUNK behind it for what is left: so it counts its offsets from the movi list and flags
// every audio chunk a key frame whatever its writer did (GStreamer does neither), and where
// damage the writer's indexes could not undo took chunks, it lists none of them. The writer's
// key frames stay key frames. Where the room is too small the writer's stays, unless damage
// took chunks it lists: then false.
bool PlanLegacyIndexRewrite(AVIFormat::CChunkReader& reader, const OtherWriterData& data,
                            const std::vector<DeclaredStream>& declared, WriterIndexes& indexes);
