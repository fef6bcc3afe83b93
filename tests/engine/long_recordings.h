#pragma once

// Recordings past 4 GiB, built sparse, whose repaired files take OpenDML's extended
// layout: our own reader checks their structure, ffprobe reads them, from the same
// recordings.

#include "engine/clip_mender.h"
#include "tests/support/sparse_recording.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>

namespace test_support::long_recordings {

constexpr std::uint32_t MiB = 1u << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// `frames` frames of `frameSize` bytes with an index chunk of 1 KiB after every
// `framesPerIndexChunk`, `cut` bytes cut off the end.
SparseRecording Long(std::uint32_t framesPerIndexChunk, std::size_t frames, std::uint32_t frameSize,
                     std::uint64_t cut);

// 5.5 GiB, an index chunk after every tenth frame, five frames after the last one, the
// last of them cut.
SparseRecording FiveAndAHalfGibibytes();

struct Repaired {
    TempDir dir;
    std::filesystem::path input = dir / "long.avi";
    std::filesystem::path output = dir / "long_fixed.avi";
    WrittenRecording written;
    RepairResult result = RepairResult::InvalidFormat;
    std::uint32_t systemError = 0xFFFFFFFF;
};

void Repair(Repaired& run, const SparseRecording& spec, IClipMenderClient* client = nullptr);

// Writes 600 frames of 8 MiB with an index chunk after every hundredth and gives frame 150,
// in an extension list of the repaired file, a size past the end of the file. The frame's
// payload is a hole, nothing but zeros, so the repair loses it. Returns the lost frame.
FrameRecord WriteWithALostFrameInAnExtensionList(Repaired& run);

} // namespace test_support::long_recordings
