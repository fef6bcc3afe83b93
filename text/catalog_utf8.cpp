/*
 * Walks the bytes once, trying a two-byte sequence, then a three-byte one, and otherwise taking
 * the lead byte alone.
 */
#include "text/catalog_utf8.h"

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0u) == 0x80u;
}

} // namespace

std::wstring DecodeCatalogUtf8(std::string_view bytes) {
    std::wstring result;
    // Each step uses at least one byte and adds one character, so this is enough room.
    result.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto at = [&](std::size_t offset) {
            return static_cast<unsigned char>(bytes[pos + offset]);
        };
        const std::size_t left = bytes.size() - pos;
        const unsigned char lead = at(0);
        // The length is tested before at(1) is read. C3 A9 gives (3 << 6) | 0x29 = U+00E9, while
        // C3 at the end stays U+00C3.
        if ((lead & 0xE0u) == 0xC0u && left >= 2 && IsContinuation(at(1))) {
            result.push_back(static_cast<wchar_t>(((lead & 0x1Fu) << 6) | (at(1) & 0x3Fu)));
            pos += 2;
        } else if ((lead & 0xF0u) == 0xE0u && left >= 3 && IsContinuation(at(1)) &&
                   IsContinuation(at(2))) {
            result.push_back(static_cast<wchar_t>(((lead & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) |
                                                  (at(2) & 0x3Fu)));
            pos += 3;
        } else {
            result.push_back(static_cast<wchar_t>(lead));
            pos += 1;
        }
    }
    return result;
}
