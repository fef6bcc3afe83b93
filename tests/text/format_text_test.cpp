#include "text/format_text.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

std::wstring Format(std::wstring_view format, const auto&... values) {
    const HeapText text = FormatText(format, values...);
    EXPECT_NE(text, nullptr);
    return text != nullptr ? std::wstring(text.get()) : std::wstring();
}

TEST(FormatText, FillsTheCatalogsFormats) {
    EXPECT_EQ(Format(L"Error 0x%8.8x while reading input file.", std::uint32_t{5}),
              L"Error 0x00000005 while reading input file.");
    EXPECT_EQ(Format(L"Error 0x%8.8x while saving output file.", std::uint32_t{0x80070005}),
              L"Error 0x80070005 while saving output file.");
    EXPECT_EQ(Format(L"Selected %d file(s), cumulative size: %s", std::int32_t{3},
                     std::wstring(L"1.5 MB \u00B7 \u4E2D")),
              L"Selected 3 file(s), cumulative size: 1.5 MB \u00B7 \u4E2D");
}

struct NumberCase {
    std::int32_t value;
    const wchar_t* decimal;
};

TEST(FormatText, SignedNumbersCoverTheirWholeRange) {
    const NumberCase cases[] = {
        {0, L"0"},
        {-1, L"-1"},
        {std::numeric_limits<std::int32_t>::max(), L"2147483647"},
        {std::numeric_limits<std::int32_t>::min(), L"-2147483648"},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(Format(L"%d", c.value), c.decimal);
}

TEST(FormatText, HexadecimalIsAlwaysEightLowercaseDigits) {
    EXPECT_EQ(Format(L"%8.8x", std::uint32_t{0}), L"00000000");
    EXPECT_EQ(Format(L"%8.8x", std::uint32_t{0xABCDEF}), L"00abcdef");
    EXPECT_EQ(Format(L"%8.8x", std::uint32_t{0xFFFFFFFF}), L"ffffffff");
}

TEST(FormatText, ValuesAreInsertedAsTheyAre) {
    const std::wstring path = L"/rec/100% %s %d %8.8x $1 %%.avi";
    EXPECT_EQ(Format(L"Selected %d file(s), cumulative size: %s", std::int32_t{1}, path),
              L"Selected 1 file(s), cumulative size: " + path);
    EXPECT_EQ(Format(L"%s%s", path, path), path + path);
}

TEST(FormatText, ItemsWithoutAFittingValueStayAsWritten) {
    EXPECT_EQ(Format(L"%d of %s", std::int32_t{2}), L"2 of %s");
    EXPECT_EQ(Format(L"Error 0x%8.8x", std::int32_t{5}), L"Error 0x%8.8x");
    EXPECT_EQ(Format(L"%s then %d", std::int32_t{1}, std::int32_t{2}), L"%s then 2");
    EXPECT_EQ(Format(L"100%% done, 50% left, %x %ls %"), L"100% done, 50% left, %x %ls %");
    EXPECT_EQ(Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"");
}

} // namespace
