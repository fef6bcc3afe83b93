#pragma once

// Recordings damaged inside, not only cut off, with what their repair is to keep: the byte
// for byte checks and ffprobe's reading of the repaired files work from the same cases.

#include "engine/clip_mender.h"
#include "tests/support/expected_repair.h"
#include "tests/support/recording_builder.h"
#include "tests/support/sparse_recording.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

namespace test_support::damaged_recordings {

struct DamageCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::function<void(ExpectedMovie&)> expect;
    bool pastDamage;
    std::uint32_t recovered;
    std::uint32_t lost;
    // Damaged stretches that no index chunk accounts for.
    std::uint32_t stretches;
    bool dataDropped;
};

// Names a case in the test's name rather than its bytes.
void PrintTo(const DamageCase& c, std::ostream* out);

// 45 frames of even sizes with an index chunk after every tenth, cut inside the last: the
// index chunks list frames 0 to 39, frames 40 to 43 are walked. ffmpeg knows no decoder
// for the recorder's codec, so damaged payloads are never decoded.
const RecordingBuilder& DamagedSource();
const std::vector<DamageCase>& DamageCases();

// The cut-off recording with the case's damage done to it.
Bytes DamagedInput(const DamageCase& c);
// What the repair is to keep of it, its headers in file order.
ExpectedMovie ExpectedMovieOf(const DamageCase& c);
// The frames a repair keeps, in file order.
std::vector<FrameRecord> KeptFrames(const ExpectedMovie& movie);

// 90 frames with an index chunk after every 25th, the last index chunk lost to zeros.
RecordingBuilder RecordingWithoutItsLastIndexChunk(Bytes& input);

// A recording of 5 GiB, sparse, with damage over two frames of 1.5 GiB: more than one JUNK
// chunk may hold.
WrittenRecording WriteDamageOverTwoLargeFrames(const std::filesystem::path& path);

// A repair from one file into another beside it, in a folder of its own.
struct DamagedRepair {
    void Run() { result = RepairFile(input, output, systemError, nullptr, &report); }

    TempDir dir;
    std::filesystem::path input = dir / "damaged.avi";
    std::filesystem::path output = dir / "fixed.avi";
    RepairResult result = RepairResult::InvalidFormat;
    std::uint32_t systemError = 99;
    RepairReport report;
};

} // namespace test_support::damaged_recordings
