#include "text/catalog_utf8.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
    const char* what;
    std::string bytes;
    std::wstring expected;
};

TEST(CatalogUtf8, DecodesOneToThreeByteSequencesAndKeepsEveryOtherByte) {
    const Utf8Case cases[] = {
        {"ASCII", "Add...", L"Add..."},
        {"two bytes", "\xC2\xA9 2026", L"\u00A9 2026"},
        {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
        {"highest of three bytes", "\xEF\xBF\xBF", L"\uFFFF"},
        {"stray continuation byte", "a\x80z", std::wstring{L'a', wchar_t(0x80), L'z'}},
        {"four-byte lead byte", "\xF0\x9F\x98\x80",
         std::wstring{wchar_t(0xF0), wchar_t(0x9F), wchar_t(0x98), wchar_t(0x80)}},
        {"lead byte at the end", "x\xC3", std::wstring{L'x', wchar_t(0xC3)}},
        {"two-byte lead before ASCII", "\xC3z", std::wstring{wchar_t(0xC3), L'z'}},
        {"three-byte lead with one continuation", "\xE2\x82z",
         std::wstring{wchar_t(0xE2), wchar_t(0x82), L'z'}},
        {"empty", "", L""},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeCatalogUtf8(c.bytes), c.expected);
    }
}

} // namespace
