#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

// Which frames of a video stream are key frames, where its writer's indexes cannot say: a
// cut-off file has none for its last frames, or none at all. Codings of single pictures
// make every frame one; in codings that mix key and delta frames, the first bytes of a
// frame show which it is.

enum class PictureCoding {
    // Frames are told apart only by their ids and the writer's indexes.
    Unknown,
    // Every picture stands on its own (MJPEG, uncompressed, lossless codings of single
    // pictures): every frame is a key frame, whatever its writer called its chunks.
    PicturesAlone,
    // MPEG-4 Part 2 (ffmpeg's mpeg4, Xvid, DivX): a frame whose first picture is intra coded.
    Mpeg4Visual,
    // H.264 with start codes: a frame with an IDR slice, or with a recovery point in front
    // of its slices, as encoders flag their key frames.
    H264,
    // MPEG-1 and MPEG-2 video: a frame whose first picture is intra coded.
    Mpeg12,
    // FFV1: a frame whose first bit, range coded, says it starts afresh; the frames
    // between carry the coder's state on.
    Ffv1,
};

// The coding of a video stream by its format's compression code.
PictureCoding PictureCodingOf(std::uint32_t compression) noexcept;

// Whether frames of `coding` may be key frames or not, so that their first bytes tell.
constexpr bool MixesKeyAndDeltaFrames(PictureCoding coding) noexcept {
    return coding != PictureCoding::Unknown && coding != PictureCoding::PicturesAlone;
}

enum class FrameStart {
    Key,
    Delta,
    // The bytes end before the first picture's type: more of the frame may tell.
    Undecided,
};

// What the first bytes of a frame of `coding` show.
FrameStart ReadFrameStart(PictureCoding coding, std::span<const std::uint8_t> head) noexcept;

// How much of a frame is read to tell: enough for the headers in front of most pictures at
// first, and up to what also covers the parameter sets and messages an encoder puts in
// front of its first picture.
inline constexpr std::uint32_t FrameStartFirstRead = 64;
inline constexpr std::uint32_t FrameStartMostRead = 4096;

// Whether a frame of `coding`, `size` bytes long, starts a key picture. `bring(length)`
// gives the frame's first `length` bytes, or fewer where it cannot; a frame that does not
// tell within the bytes read is no key frame.
template <typename Bring>
bool StartsKeyPicture(PictureCoding coding, std::uint32_t size, Bring&& bring) {
    if (size == 0)
        return false;
    std::uint32_t length = std::min(size, FrameStartFirstRead);
    const std::uint32_t most = std::min(size, FrameStartMostRead);
    for (;;) {
        const std::span<const std::uint8_t> head = bring(length);
        const FrameStart start = ReadFrameStart(coding, head);
        if (start != FrameStart::Undecided)
            return start == FrameStart::Key;
        if (head.size() < length || length == most)
            return false;
        length = most;
    }
}
