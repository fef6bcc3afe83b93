#pragma once

#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/four_cc.h"
#include "engine/other_writer_scan.h"
#include "engine/recording_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How the chunks of another writer's streams are counted in its headers and indexes.

struct StreamTally {
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint32_t largest = 0;
};

// The tallies of the declared streams' chunks among [first, last); chunks of undeclared
// streams count for none.
std::vector<StreamTally> TallyStreams(std::vector<StreamChunk>::const_iterator first,
                                      std::vector<StreamChunk>::const_iterator last,
                                      std::size_t streams);

// What a stream header's length counts, and a super index entry's duration: chunks
// (frames, or audio blocks of any size), or for audio with a sample size its bytes in
// blocks.
std::uint32_t StreamLengthOf(const DeclaredStream& stream, const StreamTally& tally);

// Video chunks are key frames where their id says so ("db") or where their stream's coding
// has no other kind (MJPEG, uncompressed, lossless codings of single pictures); every chunk
// of another stream (audio blocks, text) stands on its own.
bool IsKeyChunk(const StreamChunk& chunk, const std::vector<DeclaredStream>& streams);

// The id an index names the chunks of stream `number` by: that of its first chunk, or where
// it has none the usual one for its type ("00dc", "01wb").
AVIFormat::FourCC StreamChunkId(std::size_t number, const DeclaredStream& stream,
                                const std::vector<StreamChunk>& chunks);

// The header of a super index (`IndexOfIndexes`) or a standard index chunk of one stream.
AVIFormat::IndexHeader StreamIndexHeader(std::uint32_t indexType, std::size_t entries,
                                         AVIFormat::FourCC chunkId, std::uint64_t base);

// "ix" and the stream's number.
AVIFormat::FourCC IndexChunkIdOf(std::size_t stream);

// Whether every stream list of `layout` has room for a super index of `lists` entries.
bool RoomForSuperIndexes(const HeaderLayout& layout, std::size_t lists);
