#pragma once

#include "engine/avi_format/avi_records.h"

#include <cstdint>

// What chunks take in the file, in 64 bits, as the positions they are added to.
namespace AVIFormat {

// A chunk's id and size, in front of its payload.
inline constexpr std::uint64_t ChunkHeaderSize = 8;
// A list's chunk header and its type ("LIST", its size, "movi"), in front of what it holds.
inline constexpr std::uint64_t ListHeaderSize = 12;
// A standard index chunk's chunk header and index header, in front of its entries.
inline constexpr std::uint64_t IndexChunkHeaderSize = ChunkHeaderSize + IndexHeaderSize;

// What a chunk's payload takes: chunks start at even positions, so an odd payload is
// followed by a pad byte.
constexpr std::uint64_t PaddedSize(std::uint32_t size) noexcept {
    return std::uint64_t{size} + (size & 1u);
}

// Where the chunk after bytes that end at `end` starts: behind the pad byte, where the
// bytes end at an odd position.
constexpr std::uint64_t PaddedEnd(std::uint64_t end) noexcept {
    return end + (end & 1u);
}

} // namespace AVIFormat
