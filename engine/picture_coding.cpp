#include "engine/picture_coding.h"

#include "engine/avi_format/four_cc.h"

#include <algorithm>
#include <cstddef>

using namespace AVIFormat;

namespace {

constexpr FourCC PicturesAlone[] = {
    0, // uncompressed
    3, // uncompressed, bit fields
    MakeFourCC("MJPG"), MakeFourCC("mjpg"), MakeFourCC("mjpa"), MakeFourCC("AVRn"),
    MakeFourCC("LJPG"), MakeFourCC("JPEG"), MakeFourCC("jpeg"), MakeFourCC("dmb1"),
    MakeFourCC("DIB "), MakeFourCC("RGB "), MakeFourCC("raw "), MakeFourCC("HFYU"),
    MakeFourCC("FFVH"), MakeFourCC("ULRG"), MakeFourCC("ULRA"), MakeFourCC("ULY0"),
    MakeFourCC("ULY2"), MakeFourCC("ULY4"), MakeFourCC("ULH0"), MakeFourCC("ULH2"),
    MakeFourCC("ULH4"), MakeFourCC("UQY2"), MakeFourCC("UQRG"), MakeFourCC("UQRA"),
    MakeFourCC("MPNG"), MakeFourCC("PNG1"), MakeFourCC("png "), MakeFourCC("LAGS"),
    MakeFourCC("M8RG"), MakeFourCC("M8RA"), MakeFourCC("M8Y4"), MakeFourCC("M8Y2"),
    MakeFourCC("M8Y0"), MakeFourCC("M8YA"), MakeFourCC("M8G0"), MakeFourCC("Y800"),
    MakeFourCC("YUY2"), MakeFourCC("UYVY"), MakeFourCC("I420"), MakeFourCC("YV12"),
};

constexpr FourCC Mpeg4Visual[] = {
    MakeFourCC("FMP4"), MakeFourCC("fmp4"), MakeFourCC("XVID"), MakeFourCC("xvid"),
    MakeFourCC("XviD"), MakeFourCC("DIVX"), MakeFourCC("divx"), MakeFourCC("DX50"),
    MakeFourCC("dx50"), MakeFourCC("MP4V"), MakeFourCC("mp4v"), MakeFourCC("M4S2"),
    MakeFourCC("m4s2"), MakeFourCC("MP4S"), MakeFourCC("mp4s"), MakeFourCC("3IV2"),
    MakeFourCC("3iv2"), MakeFourCC("DM4V"), MakeFourCC("UMP4"), MakeFourCC("RMP4"),
    MakeFourCC("SEDG"), MakeFourCC("WV1F"), MakeFourCC("BLZ0"), MakeFourCC("DXGM"),
    MakeFourCC("FVFW"),
};

constexpr FourCC H264[] = {
    MakeFourCC("H264"), MakeFourCC("h264"), MakeFourCC("X264"), MakeFourCC("x264"),
    MakeFourCC("AVC1"), MakeFourCC("avc1"), MakeFourCC("DAVC"), MakeFourCC("davc"),
    MakeFourCC("VSSH"), MakeFourCC("vssh"), MakeFourCC("Q264"), MakeFourCC("V264"),
    MakeFourCC("GAVC"),
};

constexpr FourCC Mpeg12[] = {
    MakeFourCC("mpg1"), MakeFourCC("MPG1"), MakeFourCC("mpg2"), MakeFourCC("MPG2"),
    MakeFourCC("PIM1"), MakeFourCC("PIM2"), MakeFourCC("MPEG"), MakeFourCC("mpeg"),
    MakeFourCC("m1v1"), MakeFourCC("m2v1"), MakeFourCC("MMES"), MakeFourCC("mmes"),
};

constexpr FourCC Ffv1 = MakeFourCC("FFV1");

template <std::size_t N> bool Lists(const FourCC (&codes)[N], std::uint32_t compression) {
    return std::find(std::begin(codes), std::end(codes), compression) != std::end(codes);
}

constexpr std::uint8_t Mpeg4PictureStart = 0xB6;
constexpr std::uint8_t Mpeg12PictureStart = 0x00;

// Where the payload behind the next start code (00 00 01) at or after `from` begins; the
// size of `bytes` where no start code follows.
std::size_t BehindStartCode(std::span<const std::uint8_t> bytes, std::size_t from) noexcept {
    for (std::size_t i = from; i + 3 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
            return i + 3;
    return bytes.size();
}

// The byte `ahead` places behind the start code that names `code`, its first picture's.
FrameStart FirstPicture(std::span<const std::uint8_t> bytes, std::uint8_t code, std::size_t ahead,
                        FrameStart (*typeOf)(std::uint8_t)) noexcept {
    for (std::size_t at = BehindStartCode(bytes, 0); at < bytes.size();
         at = BehindStartCode(bytes, at)) {
        if (bytes[at] != code)
            continue;
        return at + ahead < bytes.size() ? typeOf(bytes[at + ahead]) : FrameStart::Undecided;
    }
    return FrameStart::Undecided;
}

// A picture (VOP) header: its first two bits give its coding, 0 for intra.
FrameStart Mpeg4PictureType(std::uint8_t first) noexcept {
    return (first >> 6) == 0 ? FrameStart::Key : FrameStart::Delta;
}

// A picture header: ten bits of temporal reference, then three of coding type, 1 for intra.
FrameStart Mpeg12PictureType(std::uint8_t second) noexcept {
    return ((second >> 3) & 7) == 1 ? FrameStart::Key : FrameStart::Delta;
}

enum H264Unit : std::uint8_t {
    NonIdrSlice = 1,
    SliceDataA = 2,
    IdrSlice = 5,
    Sei = 6,
};

// A recovery point's message, the first of a supplemental message unit, makes the slices
// behind it a key frame, as an IDR slice is.
constexpr std::uint8_t RecoveryPoint = 6;

FrameStart H264FirstPicture(std::span<const std::uint8_t> bytes) noexcept {
    bool recovery = false;
    for (std::size_t at = BehindStartCode(bytes, 0); at < bytes.size();
         at = BehindStartCode(bytes, at)) {
        switch (bytes[at] & 0x1F) {
        case IdrSlice:
            return FrameStart::Key;
        case NonIdrSlice:
        case SliceDataA:
            return recovery ? FrameStart::Key : FrameStart::Delta;
        case Sei:
            if (at + 1 >= bytes.size())
                return FrameStart::Undecided;
            recovery = recovery || bytes[at + 1] == RecoveryPoint;
            break;
        default:
            break;
        }
    }
    return FrameStart::Undecided;
}

// A frame's first bit, read by the range decoder from its first two bytes with even odds:
// set where they hold at least half its range.
FrameStart Ffv1FirstBit(std::span<const std::uint8_t> bytes) noexcept {
    constexpr unsigned HalfRange = 0x7F80;
    if (bytes.size() < 2)
        return FrameStart::Undecided;
    return (unsigned{bytes[0]} << 8 | bytes[1]) >= HalfRange ? FrameStart::Key : FrameStart::Delta;
}

} // namespace

PictureCoding PictureCodingOf(std::uint32_t compression) noexcept {
    if (Lists(PicturesAlone, compression))
        return PictureCoding::PicturesAlone;
    if (Lists(Mpeg4Visual, compression))
        return PictureCoding::Mpeg4Visual;
    if (Lists(H264, compression))
        return PictureCoding::H264;
    if (Lists(Mpeg12, compression))
        return PictureCoding::Mpeg12;
    if (compression == Ffv1)
        return PictureCoding::Ffv1;
    return PictureCoding::Unknown;
}

FrameStart ReadFrameStart(PictureCoding coding, std::span<const std::uint8_t> head) noexcept {
    switch (coding) {
    case PictureCoding::Mpeg4Visual:
        return FirstPicture(head, Mpeg4PictureStart, 1, Mpeg4PictureType);
    case PictureCoding::Mpeg12:
        return FirstPicture(head, Mpeg12PictureStart, 2, Mpeg12PictureType);
    case PictureCoding::H264:
        return H264FirstPicture(head);
    case PictureCoding::Ffv1:
        return Ffv1FirstBit(head);
    case PictureCoding::PicturesAlone:
        return FrameStart::Key;
    case PictureCoding::Unknown:
        break;
    }
    return FrameStart::Undecided;
}
