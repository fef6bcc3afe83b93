#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Inputs made to cost a repair the most per megabyte, written straight to disk at any
// size: what a damaged or hostile file can do at worst.
enum class WorstCase {
    // A short recording followed by zeros, as a recorder that preallocated its file leaves
    // it: the walk takes the zeros as chunks of 8 bytes with id 0 and copies them along.
    ZeroTail,
    // Frames without payload, 8 bytes each and every one indexed: the most repair state
    // per byte. The rebuilt index of so many frames does not fit in front of them, so the
    // writer gives up (invalid format) after the whole analysis.
    EmptyFrames,
    // An empty frame and an index chunk of 40 bytes that lists it, over and over: the
    // most calls per byte. The super index cannot list so many index chunks, so the
    // writer gives up after the whole analysis.
    TinyIndexChunks,
    // No recording at all: a file of nothing but holes, as a preallocated file that was
    // never written, and one of random bytes. Each is refused after its first MiB.
    SparseZeros,
    RandomBytes,
    // Hostile tails behind a short recording of frames of 64 bytes, with no index chunk
    // behind them to say what they held. Planted headers: every 16 bytes "00dc" and a
    // plausible size that lands between two of them, so every one is a candidate the
    // search must follow one link. Near misses: pairs of headers that chain, then bytes
    // that are no header, so every pair costs the search two links.
    PlantedHeaders,
    NearMissChains,
    // A recording of 3,000-byte frames in which every other frame's id is damaged: the
    // most damaged places per byte, each passed by the search and restored from its
    // index chunk.
    ManyDamagedPlaces,
};

inline constexpr WorstCase AllWorstCases[] = {
    WorstCase::ZeroTail,       WorstCase::EmptyFrames,    WorstCase::TinyIndexChunks,
    WorstCase::SparseZeros,    WorstCase::RandomBytes,    WorstCase::PlantedHeaders,
    WorstCase::NearMissChains, WorstCase::ManyDamagedPlaces};

std::string WorstCaseName(WorstCase shape);

// Writes `shape` to `file` with about `size` bytes; returns the exact size.
std::uint64_t WriteWorstCase(WorstCase shape, const std::filesystem::path& file,
                             std::uint64_t size);
