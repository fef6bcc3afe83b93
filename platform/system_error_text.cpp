#include "platform/system_error_text.h"

#include "platform/last_error.h"

#include <array>
#include <cstddef>
#include <cwchar>

namespace {

constexpr std::size_t kBufferSize = 512;
constexpr char kFallbackText[] = "[no error description found]";

thread_local std::array<wchar_t, kBufferSize> threadBuffer;

// " (" code ")", with the code as the suffix rule spells it. 13 characters at most.
std::size_t FormatCodeSuffix(std::uint32_t code, wchar_t* out) {
    wchar_t digits[8];
    std::size_t count = 0;
    const bool hexadecimal = code >= 0x01000000u;
    const std::uint32_t base = hexadecimal ? 16 : 10;
    do {
        digits[count++] = L"0123456789abcdef"[code % base];
        code /= base;
    } while (code != 0);
    std::size_t length = 0;
    out[length++] = L' ';
    out[length++] = L'(';
    if (hexadecimal) {
        out[length++] = L'0';
        out[length++] = L'x';
    }
    while (count > 0)
        out[length++] = digits[--count];
    out[length++] = L')';
    return length;
}

} // namespace

const wchar_t* ComposeSystemErrorText(std::uint32_t code, const char* description) noexcept {
    wchar_t* buffer = threadBuffer.data();
    wchar_t suffix[16];
    const std::size_t suffixLength = FormatCodeSuffix(code, suffix);
    const std::size_t room = kBufferSize - 1 - suffixLength;

    if (description == nullptr || *description == '\0')
        description = kFallbackText;
    // The descriptions are the C library's untranslated texts and our own wording, all
    // ASCII, so each byte is one character.
    std::size_t length = 0;
    for (const char* cursor = description; *cursor != '\0' && length < room; ++cursor)
        buffer[length++] = static_cast<wchar_t>(static_cast<unsigned char>(*cursor));
    std::wmemcpy(buffer + length, suffix, suffixLength);
    buffer[length + suffixLength] = L'\0';
    return buffer;
}

const wchar_t* GetSystemErrorText(std::uint32_t code) noexcept {
    return ComposeSystemErrorText(code, platform::DescribeSystemError(code));
}

const wchar_t* GetLastErrorText() noexcept {
    const platform::SystemError code = platform::GetLastError();
    const wchar_t* text = GetSystemErrorText(code);
    platform::SetLastError(code);
    return text;
}
