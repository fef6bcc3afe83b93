/*
 * Checks the messages made from system codes: a description, or a fixed fallback, followed by the
 * code in parentheses, cut to 511 characters at most. GetSystemErrorText looks the description up,
 * ComposeSystemErrorText is handed one, and GetLastErrorText takes the calling thread's last
 * error. The first returns a pointer to text kept per thread, so the tests build strings from the
 * results instead of comparing addresses.
 */
#include "platform/last_error.h"
#include "platform/system_error_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

std::wstring Widen(const char* ascii) {
    // Widens byte by byte, which is right for ASCII only, and needs a description that is not
    // null.
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

struct SuffixCase {
    std::uint32_t code;
    std::wstring expected;
};

TEST(SystemErrorText, DescriptionThenCodeInParentheses) {
    const std::wstring fallback = L"[no error description found]";
    // The code is decimal up to 0x00FFFFFF and lower-case hex without padding from 0x01000000 on.
    const SuffixCase cases[] = {
        {0, L"The operation completed successfully. (0)"},
        {5, Widen(platform::DescribeSystemError(5)) + L" (5)"},
        {38, L"Reached the end of the file. (38)"},
        {0xDEAD, fallback + L" (57005)"},
        {0x00FFFFFF, fallback + L" (16777215)"},
        {0x01000000, fallback + L" (0x1000000)"},
        {0x80070005, fallback + L" (0x80070005)"},
        {0xFFFFFFFF, fallback + L" (0xffffffff)"},
    };
    for (const SuffixCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(std::wstring(GetSystemErrorText(c.code)), c.expected);
    }
    EXPECT_EQ(std::wstring(GetSystemErrorText(2)), Widen(std::strerror(ENOENT)) + L" (2)");
}

TEST(SystemErrorText, LongDescriptionsAreCutSoTheCodeFits) {
    const std::string longDescription(600, 'x');
    const std::wstring text = ComposeSystemErrorText(0x80070005, longDescription.c_str());
    EXPECT_EQ(text.size(), 511u);
    // The suffix takes 13 characters, so 498 of the 600 remain; the code is never what gets cut.
    EXPECT_EQ(text, std::wstring(511 - 13, L'x') + L" (0x80070005)");

    const std::string exactFit(511 - 4, 'y');
    EXPECT_EQ(std::wstring(ComposeSystemErrorText(5, exactFit.c_str())),
              std::wstring(exactFit.begin(), exactFit.end()) + L" (5)");
    // An empty description counts as none.
    EXPECT_EQ(std::wstring(ComposeSystemErrorText(7, "")), L"[no error description found] (7)");
}

TEST(SystemErrorText, LastErrorTextLeavesTheLastErrorAlone) {
    platform::SetLastError(platform::error_code::AccessDenied);
    EXPECT_EQ(std::wstring(GetLastErrorText()), std::wstring(GetSystemErrorText(5)));
    EXPECT_EQ(platform::GetLastError(), platform::error_code::AccessDenied);
    platform::SetLastError(0xDEAD);
    EXPECT_EQ(std::wstring(GetLastErrorText()), L"[no error description found] (57005)");
    EXPECT_EQ(platform::GetLastError(), 0xDEADu);
}

TEST(SystemErrorText, EachThreadKeepsItsOwnText) {
    const wchar_t* mainText = GetSystemErrorText(38);
    const std::wstring mainCopy = mainText;
    std::wstring otherCopy;
    const wchar_t* otherBuffer = nullptr;
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i)
            otherBuffer = GetSystemErrorText(0xDEAD);
        // Copied inside the thread, whose buffer may be gone after the join; later only the
        // address is compared.
        otherCopy = otherBuffer;
    });
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(std::wstring(GetSystemErrorText(38)), mainCopy);
    other.join();
    EXPECT_NE(otherBuffer, mainText);
    EXPECT_EQ(otherCopy, L"[no error description found] (57005)");
    EXPECT_EQ(std::wstring(mainText), mainCopy);
}

} // namespace
