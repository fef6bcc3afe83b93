#pragma once

#include <cstdint>

namespace AVIFormat {

// Four ASCII characters held little-endian: the lowest byte is the first character, so a
// FourCC read from the file as a 32-bit integer compares equal to the constant.
using FourCC = std::uint32_t;

constexpr FourCC MakeFourCC(char a, char b, char c, char d) noexcept {
    return static_cast<FourCC>(static_cast<unsigned char>(a)) |
           static_cast<FourCC>(static_cast<unsigned char>(b)) << 8 |
           static_cast<FourCC>(static_cast<unsigned char>(c)) << 16 |
           static_cast<FourCC>(static_cast<unsigned char>(d)) << 24;
}

constexpr FourCC MakeFourCC(const char (&text)[5]) noexcept {
    return MakeFourCC(text[0], text[1], text[2], text[3]);
}

constexpr char FourCCChar(FourCC code, int index) noexcept {
    return static_cast<char>((code >> (8 * index)) & 0xFF);
}

namespace fourcc {
inline constexpr FourCC Riff = MakeFourCC("RIFF");
inline constexpr FourCC List = MakeFourCC("LIST");
inline constexpr FourCC Avi = MakeFourCC("AVI ");
inline constexpr FourCC Avix = MakeFourCC("AVIX");
inline constexpr FourCC Hdrl = MakeFourCC("hdrl");
inline constexpr FourCC Strl = MakeFourCC("strl");
inline constexpr FourCC Odml = MakeFourCC("odml");
inline constexpr FourCC Movi = MakeFourCC("movi");
inline constexpr FourCC Avih = MakeFourCC("avih");
inline constexpr FourCC Strh = MakeFourCC("strh");
inline constexpr FourCC Strf = MakeFourCC("strf");
inline constexpr FourCC Indx = MakeFourCC("indx");
inline constexpr FourCC Dmlh = MakeFourCC("dmlh");
inline constexpr FourCC Idx1 = MakeFourCC("idx1");
inline constexpr FourCC Ix00 = MakeFourCC("ix00");
inline constexpr FourCC KeyFrame = MakeFourCC("00db");
inline constexpr FourCC DeltaFrame = MakeFourCC("00dc");
inline constexpr FourCC Vids = MakeFourCC("vids");
inline constexpr FourCC Auds = MakeFourCC("auds");
inline constexpr FourCC Junk = MakeFourCC("JUNK");
inline constexpr FourCC Tvkx = MakeFourCC("TVKX");
inline constexpr FourCC Kbnd = MakeFourCC("KBND");
inline constexpr FourCC Fint = MakeFourCC("FINT");
} // namespace fourcc

constexpr bool IsDigit(std::uint8_t c) noexcept {
    return c >= '0' && c <= '9';
}

// A video frame is told by its id alone: "d" third and "b" or "c" fourth, whatever
// stream number the first two characters carry.
constexpr bool IsVideoFrameId(FourCC id) noexcept {
    const char third = FourCCChar(id, 2);
    const char fourth = FourCCChar(id, 3);
    return third == 'd' && (fourth == 'b' || fourth == 'c');
}

// A frame of the recorder's one video stream, the only frames its index chunks list.
constexpr bool IsOwnFrameId(FourCC id) noexcept {
    return id == fourcc::KeyFrame || id == fourcc::DeltaFrame;
}

// A video frame of a numbered stream: two digits, then "db" or "dc".
constexpr bool IsNumberedFrameId(FourCC id) noexcept {
    return IsDigit(static_cast<std::uint8_t>(FourCCChar(id, 0))) &&
           IsDigit(static_cast<std::uint8_t>(FourCCChar(id, 1))) && IsVideoFrameId(id);
}

// The data of a numbered stream: two digits, then two letters ("00dc", "01wb", "02tx").
constexpr bool IsStreamDataId(FourCC id) noexcept {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return IsDigit(static_cast<std::uint8_t>(FourCCChar(id, 0))) &&
           IsDigit(static_cast<std::uint8_t>(FourCCChar(id, 1))) && letter(FourCCChar(id, 2)) &&
           letter(FourCCChar(id, 3));
}
// OpenDML standard index chunks are "ix" followed by the stream number.
constexpr bool IsIndexChunkId(FourCC id) noexcept {
    return FourCCChar(id, 0) == 'i' && FourCCChar(id, 1) == 'x';
}

} // namespace AVIFormat
