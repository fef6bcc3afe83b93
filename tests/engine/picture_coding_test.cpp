#include "engine/avi_format/four_cc.h"
#include "engine/picture_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameCase {
    std::string name;
    PictureCoding coding;
    Bytes head;
    FrameStart start;
};

const FrameCase frameCases[] = {
    // H.264 with start codes, as ffmpeg and x264 put it in AVI files.
    {"IDR slice behind parameter sets", PictureCoding::H264,
     {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88}, FrameStart::Key},
    {"slice", PictureCoding::H264, {0, 0, 0, 1, 0x41, 0x9A, 0x02}, FrameStart::Delta},
    {"delimiter, then a slice", PictureCoding::H264, {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x41, 0x9A},
     FrameStart::Delta},
    {"data partition", PictureCoding::H264, {0, 0, 1, 0x22, 0x10}, FrameStart::Delta},
    {"recovery point, then a slice", PictureCoding::H264,
     {0, 0, 1, 0x06, 0x06, 0x01, 0x84, 0x80, 0, 0, 1, 0x41, 0x9A}, FrameStart::Key},
    {"encoder's message, then a slice", PictureCoding::H264,
     {0, 0, 1, 0x06, 0x05, 0x02, 0xDC, 0x45, 0x80, 0, 0, 1, 0x41, 0x9A}, FrameStart::Delta},
    {"ends inside the parameter sets", PictureCoding::H264, {0, 0, 0, 1, 0x67, 0x42}, FrameStart::Undecided},
    {"ends behind a start code", PictureCoding::H264, {0x12, 0, 0, 1}, FrameStart::Undecided},
    {"ends behind a message's unit type", PictureCoding::H264, {0, 0, 1, 0x06}, FrameStart::Undecided},
    {"lengths in front of units, no start codes", PictureCoding::H264, {0, 0, 0, 5, 0x65, 0x88, 0x84},
     FrameStart::Undecided},
    // MPEG-4 Part 2: the first picture's two bits of coding type.
    {"intra picture behind the stream headers", PictureCoding::Mpeg4Visual,
     {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08, 0, 0, 1, 0xB6, 0x10},
     FrameStart::Key},
    {"predicted picture", PictureCoding::Mpeg4Visual, {0, 0, 1, 0xB6, 0x50, 0x12}, FrameStart::Delta},
    {"bidirectional picture", PictureCoding::Mpeg4Visual, {0, 0, 1, 0xB6, 0x90}, FrameStart::Delta},
    {"sprite picture", PictureCoding::Mpeg4Visual, {0, 0, 1, 0xB6, 0xD0}, FrameStart::Delta},
    {"predicted and bidirectional pictures packed", PictureCoding::Mpeg4Visual,
     {0, 0, 1, 0xB6, 0x50, 0x12, 0, 0, 1, 0xB6, 0x10}, FrameStart::Delta},
    {"ends behind the picture's start code", PictureCoding::Mpeg4Visual, {0, 0, 1, 0xB6},
     FrameStart::Undecided},
    {"a skipped frame's single byte", PictureCoding::Mpeg4Visual, {0x7F}, FrameStart::Undecided},
    // MPEG-1 and MPEG-2: three bits behind the temporal reference.
    {"intra picture behind sequence and group headers", PictureCoding::Mpeg12,
     {0, 0, 1, 0xB3, 0x04, 0x00, 0x30, 0x13, 0, 0, 1, 0xB8, 0x00, 0x08, 0, 0, 1, 0x00, 0x00, 0x0F, 0xFF},
     FrameStart::Key},
    {"predicted picture", PictureCoding::Mpeg12, {0, 0, 1, 0x00, 0x00, 0x50, 0xFF}, FrameStart::Delta},
    {"ends inside the picture header", PictureCoding::Mpeg12, {0, 0, 1, 0x00, 0x00}, FrameStart::Undecided},
    // FFV1: the range coder's first bit, from the first two bytes.
    {"starts afresh", PictureCoding::Ffv1, {0x7F, 0x80, 0x00}, FrameStart::Key},
    {"carries the coder's state on", PictureCoding::Ffv1, {0x7F, 0x7F, 0xFF}, FrameStart::Delta},
    {"one byte", PictureCoding::Ffv1, {0xFF}, FrameStart::Undecided},
    // Codings whose frames are not read.
    {"single pictures", PictureCoding::PicturesAlone, {0xFF, 0xD8}, FrameStart::Key},
    {"unknown coding", PictureCoding::Unknown, {0, 0, 1, 0x65}, FrameStart::Undecided},
};

class FrameStarts : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameStarts, FirstBytesTellKeyFromDeltaFrames) {
    const FrameCase& test = GetParam();
    EXPECT_EQ(ReadFrameStart(test.coding, test.head), test.start);
}

std::string FrameCaseName(const testing::TestParamInfo<FrameCase>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Codings, FrameStarts, testing::ValuesIn(frameCases), FrameCaseName);

TEST(PictureCodings, CompressionCodesNameTheirCodings) {
    using AVIFormat::MakeFourCC;
    const std::pair<std::uint32_t, PictureCoding> codes[] = {
        {MakeFourCC("FMP4"), PictureCoding::Mpeg4Visual}, {MakeFourCC("XVID"), PictureCoding::Mpeg4Visual},
        {MakeFourCC("H264"), PictureCoding::H264},        {MakeFourCC("avc1"), PictureCoding::H264},
        {MakeFourCC("mpg2"), PictureCoding::Mpeg12},      {MakeFourCC("MJPG"), PictureCoding::PicturesAlone},
        {0, PictureCoding::PicturesAlone},                {MakeFourCC("VP80"), PictureCoding::Unknown},
        {MakeFourCC("FFV1"), PictureCoding::Ffv1},
    };
    for (const auto& [code, coding] : codes) {
        EXPECT_EQ(PictureCodingOf(code), coding) << code;
        EXPECT_EQ(MixesKeyAndDeltaFrames(coding), coding != PictureCoding::PicturesAlone &&
                                                      coding != PictureCoding::Unknown);
    }
}

// A frame of `size` bytes whose IDR slice starts `at` bytes in, behind a message of an
// encoder, and the lengths the frame was asked for.
struct ReadFrame {
    Bytes bytes;
    std::vector<std::uint32_t> asked;
    std::uint32_t shortBy = 0;

    ReadFrame(std::uint32_t size, std::uint32_t at) : bytes(size, 0x5A) {
        const Bytes message = {0, 0, 1, 0x06, 0x05};
        if (message.size() <= size)
            std::copy(message.begin(), message.end(), bytes.begin());
        if (at + 4 <= size) {
            const Bytes slice = {0, 0, 1, 0x65};
            std::copy(slice.begin(), slice.end(), bytes.begin() + at);
        }
    }

    bool Key() {
        return StartsKeyPicture(PictureCoding::H264, static_cast<std::uint32_t>(bytes.size()),
                                [this](std::uint32_t length) {
                                    asked.push_back(length);
                                    return std::span<const std::uint8_t>(bytes.data(), length - shortBy);
                                });
    }
};

TEST(PictureCodings, FramesAreReadFurtherOnlyWhereTheirStartDoesNotTell) {
    ReadFrame near(3000, 20);
    EXPECT_TRUE(near.Key());
    EXPECT_EQ(near.asked, (std::vector<std::uint32_t>{64}));

    ReadFrame behindMessage(3000, 700);
    EXPECT_TRUE(behindMessage.Key());
    EXPECT_EQ(behindMessage.asked, (std::vector<std::uint32_t>{64, 3000}));

    ReadFrame beyondWhatIsRead(9000, 5000);
    EXPECT_FALSE(beyondWhatIsRead.Key());
    EXPECT_EQ(beyondWhatIsRead.asked, (std::vector<std::uint32_t>{64, 4096}));

    ReadFrame fileEnds(3000, 700);
    fileEnds.shortBy = 10;
    EXPECT_FALSE(fileEnds.Key());
    EXPECT_EQ(fileEnds.asked, (std::vector<std::uint32_t>{64}));

    ReadFrame small(40, 20);
    EXPECT_TRUE(small.Key());
    EXPECT_EQ(small.asked, (std::vector<std::uint32_t>{40}));

    ReadFrame empty(0, 0);
    EXPECT_FALSE(empty.Key());
    EXPECT_TRUE(empty.asked.empty());
}

} // namespace
