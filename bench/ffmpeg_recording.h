#pragma once

#include "bench/recording_generator.h"

#include <cstdint>
#include <filesystem>

// The pictures ffmpeg is asked for: 160 pixels wide and as high as makes a raw bgr24
// picture of about the requested size, the height even.
struct FfmpegPicture {
    std::uint32_t width = 160;
    std::uint32_t height = 2;
    std::uint32_t Bytes() const { return width * height * 3; }
};

FfmpegPicture FfmpegPictureFor(std::uint32_t frameSize);

// Has the ffmpeg on PATH write a recording of test pictures and sine sound past
// `targetSize` bytes, then cuts it a few bytes into the first stream chunk that reaches
// past `targetSize`: a file ffmpeg's AVI muxer laid out, past 1 GiB in several RIFF lists,
// that lost its end as a killed recording does. keptFrames counts the whole chunks of
// every stream; repairedSize is 0, as the repair's size is not worked out here.
GeneratedRecording WriteFfmpegRecording(const std::filesystem::path& file, std::uint64_t targetSize,
                                        std::uint32_t frameSize);
