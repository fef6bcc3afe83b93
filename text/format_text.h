#pragma once

#include "text/heap_text.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One value for FormatText. Only the three kinds the catalog's formats take exist, so a
// caller cannot hand a 64-bit size or a narrow string to a format by accident.
class FormatArg {
public:
    enum class Kind { Text, Signed, Unsigned };

    FormatArg(std::wstring_view value) noexcept : kind(Kind::Text), text(value) {}
    FormatArg(const std::wstring& value) noexcept : kind(Kind::Text), text(value) {}
    FormatArg(const wchar_t* value) noexcept
        : kind(Kind::Text),
          text(value != nullptr ? std::wstring_view(value) : std::wstring_view()) {}
    FormatArg(std::int32_t value) noexcept : kind(Kind::Signed), signedNumber(value) {}
    FormatArg(std::uint32_t value) noexcept : kind(Kind::Unsigned), unsignedNumber(value) {}

    Kind GetKind() const noexcept { return kind; }
    std::wstring_view Text() const noexcept { return text; }
    std::int32_t Signed() const noexcept { return signedNumber; }
    std::uint32_t Unsigned() const noexcept { return unsignedNumber; }

private:
    Kind kind;
    std::wstring_view text;
    std::int32_t signedNumber = 0;
    std::uint32_t unsignedNumber = 0;
};

namespace text_detail {
HeapText FormatTextFromArgs(std::wstring_view format, std::span<const FormatArg> values) noexcept;
}

// Formats a catalog text that is a printf-style format: "%s" takes a wide text, "%d" a
// signed 32-bit number, "%8.8x" an unsigned 32-bit number as eight lowercase hex digits,
// "%%" is a percent sign. The values are inserted as they are and never scanned again,
// so a file name holding "%s" or "$1" comes out unchanged. An item whose value is
// missing or of another kind is copied as written, and every other "%" is plain text.
// Null when memory runs out.
template <typename... Values>
HeapText FormatText(std::wstring_view format, const Values&... values) noexcept {
    const std::array<FormatArg, sizeof...(Values)> args{FormatArg(values)...};
    return text_detail::FormatTextFromArgs(format, args);
}
