#pragma once

#include "engine/other_writer_scan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Another writer's file of one RIFF list that has grown past what that list's 32-bit sizes
// and its legacy index can describe is laid out anew as OpenDML's extended layout: the
// first RIFF list keeps the headers and every chunk at its input position up to a chunk
// near 1 GiB, and RIFF "AVIX" lists carry the rest, each closed by an index chunk of each
// declared stream. A chunk in a later list lies `shift` bytes further on than in the input.

struct OtherWriterPart {
    // The input bytes the list holds: from the start of the file for the first list, from
    // its first chunk for later ones, up to the first chunk of the next.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::size_t firstChunk = 0;
    std::size_t endChunk = 0;
    std::uint64_t shift = 0;
};

struct OtherWriterLists {
    std::vector<OtherWriterPart> parts;
    std::uint64_t fileSize = 0;
};

// The bytes the index chunks of the declared streams' chunks among [first, end) take, one
// index chunk for each of `streams` streams.
std::uint64_t IndexChunkBytesOf(const std::vector<StreamChunk>& chunks, std::size_t first,
                                std::size_t end, std::size_t streams);

// Where each RIFF list of the repaired file ends, for the chunks of `data`, which the walk
// found in one RIFF list. Nothing where a single chunk is too large for a list of its own.
std::optional<OtherWriterLists> PlanOtherWriterLists(const OtherWriterData& data,
                                                     std::size_t streams);
