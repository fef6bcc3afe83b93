/*
 * Converts names between the file system's bytes and wide text, prepares paths for the log and
 * shortens names to a byte limit. WideFromNative decodes valid UTF-8 and turns each remaining byte
 * into an escape value that NativeFromWide turns back, so even a name that is not valid UTF-8
 * survives the round trip. PathForLog and CutBetweenCharacters stand apart from that pair: their
 * results may differ from the name they were given.
 */
#include "platform/path_text.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t EscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at `at`, or 0.
std::size_t ValidSequence(std::string_view bytes, std::size_t at, char32_t& codePoint) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    std::size_t length;
    // The smallest code point that needs this length. C0 AF decodes to 0x2F, below 0x80, and is
    // refused: accepted, it would come back from NativeFromWide as the single byte 2F.
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::wstring WideFromNative(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = ValidSequence(bytes, at, codePoint);
        if (length == 0) {
            // Bytes below 0x80 are valid by themselves, so only 0x80 to 0xFF get here: FF becomes
            // U+DCFF, a surrogate that ValidSequence never accepts, so it cannot be mistaken for
            // decoded text. Moving on by one byte lets a valid character right behind it still be
            // found.
            text += static_cast<wchar_t>(EscapeBase + static_cast<std::uint8_t>(bytes[at]));
            ++at;
        } else {
            text += static_cast<wchar_t>(codePoint);
            at += length;
        }
    }
    return text;
}

std::string NativeFromWide(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        // Only U+DC80 to U+DCFF stand for raw bytes; other surrogates, and values past U+10FFFF,
        // have no UTF-8 form and become U+FFFD.
        if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF)
            bytes += static_cast<char>(c - EscapeBase);
        else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            AppendUtf8(bytes, 0xFFFD);
        else
            AppendUtf8(bytes, c);
    }
    return bytes;
}

std::wstring PathForLog(std::wstring_view path) {
    std::wstring line;
    line.reserve(path.size());
    for (const wchar_t c : path) {
        if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
            line += c;
            continue;
        }
        switch (c) {
        case L'\n': line += L"\\n"; break;
        case L'\r': line += L"\\r"; break;
        case L'\t': line += L"\\t"; break;
        default: {
            static constexpr wchar_t Hex[] = L"0123456789abcdef";
            // Control codes up to 0x9F fit in two digits: 0x1B becomes \x1b.
            const auto code = static_cast<unsigned>(c);
            line += L"\\x";
            line += Hex[(code >> 4) & 0xF];
            line += Hex[code & 0xF];
        }
        }
    }
    return line;
}

std::string CutBetweenCharacters(std::string_view name, std::size_t bytes) {
    if (name.size() <= bytes)
        return std::string(name);
    // A UTF-8 continuation byte (10xxxxxx) would start the part that is cut off in the
    // middle of a character.
    std::size_t cut = bytes;
    // The byte at `cut` is the first one left out, and it exists because the name is longer than
    // the limit. For 61 C3 A9 and a limit of 2 it is A9, so the cut moves back to 1 and only 61
    // stays.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(name.substr(0, cut));
}

} // namespace platform
