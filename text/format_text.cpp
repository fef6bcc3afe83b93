/*
 * Expands printf-style texts by copying the plain stretches and replacing each known item with the
 * next value. Format does the scanning, AppendValue writes one value, and FormatTextFromArgs turns
 * the result into a text the caller owns.
 */
#include "text/format_text.h"

#include <new>

namespace {

struct FormatItem {
    std::wstring_view spelling;
    FormatArg::Kind kind;
};

// No spelling is the start of another, so at most one matches at a given percent sign and the
// order does not matter.
constexpr FormatItem formatItems[] = {
    {L"%s", FormatArg::Kind::Text},
    {L"%d", FormatArg::Kind::Signed},
    {L"%8.8x", FormatArg::Kind::Unsigned},
};

void AppendValue(std::wstring& out, const FormatArg& value) {
    switch (value.GetKind()) {
    case FormatArg::Kind::Text:
        out.append(value.Text());
        break;
    case FormatArg::Kind::Signed: {
        const std::string digits = std::to_string(value.Signed());
        out.append(digits.begin(), digits.end());
        break;
    }
    case FormatArg::Kind::Unsigned: {
        constexpr wchar_t hexDigits[] = L"0123456789abcdef";
        // Takes four bits at a time from the top, which keeps the leading zeros: 255 becomes
        // 000000ff.
        for (int shift = 28; shift >= 0; shift -= 4)
            out.push_back(hexDigits[(value.Unsigned() >> shift) & 0xFu]);
        break;
    }
    }
}

std::wstring Format(std::wstring_view format, std::span<const FormatArg> values) {
    std::wstring out;
    std::size_t nextValue = 0;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const std::size_t percent = format.find(L'%', pos);
        if (percent == std::wstring_view::npos) {
            out.append(format.substr(pos));
            break;
        }
        out.append(format.substr(pos, percent - pos));
        const std::wstring_view rest = format.substr(percent);
        // Tested before the items, and it takes no value: "%d%%" with 50 gives "50%".
        if (rest.starts_with(L"%%")) {
            out.push_back(L'%');
            pos = percent + 2;
            continue;
        }
        const FormatItem* item = nullptr;
        for (const FormatItem& candidate : formatItems) {
            if (rest.starts_with(candidate.spelling))
                item = &candidate;
        }
        if (item == nullptr) {
            out.push_back(L'%');
            // Only the percent sign is passed over, so the characters after it are scanned as
            // usual.
            pos = percent + 1;
            continue;
        }
        // Every item consumes its value, so a mismatch does not shift the later ones.
        const FormatArg* value = nextValue < values.size() ? &values[nextValue] : nullptr;
        ++nextValue;
        // With the texts "x" and "y", "%d %s" gives "%d y": the first item stays as written, the
        // second still gets its own value.
        if (value != nullptr && value->GetKind() == item->kind)
            AppendValue(out, *value);
        else
            out.append(item->spelling);
        pos = percent + item->spelling.size();
    }
    return out;
}

} // namespace

namespace text_detail {

HeapText FormatTextFromArgs(std::wstring_view format, std::span<const FormatArg> values) noexcept {
    try {
        // MakeHeapText reports a failed allocation as null itself; the handler covers the strings
        // built in Format.
        return MakeHeapText(Format(format, values));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace text_detail
