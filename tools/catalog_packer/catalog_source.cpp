#include "tools/catalog_packer/catalog_source.h"

#include <set>

namespace {

// Length of the well-formed UTF-8 sequence at the start of bytes that the program's
// decoder reads back unchanged (one to three bytes, no overlong forms, no surrogates);
// 0 for anything else.
std::size_t ReadableSequenceLength(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < bytes.size() && (byte(i) & 0xC0u) == 0x80u;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80u)
        return 1;
    if ((lead & 0xE0u) == 0xC0u)
        return lead >= 0xC2u && continuation(1) ? 2 : 0;
    if ((lead & 0xF0u) == 0xE0u && continuation(1) && continuation(2)) {
        const unsigned value = (lead & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
        return value >= 0x800u && (value < 0xD800u || value > 0xDFFFu) ? 3 : 0;
    }
    return 0;
}

void CheckCharacters(std::string_view text, std::size_t lineNumber) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = ReadableSequenceLength(text.substr(pos));
        if (length == 0)
            throw CatalogSourceError(lineNumber, "not UTF-8 the program can read back");
        if (text[pos] == '\r' || text[pos] == '\0')
            throw CatalogSourceError(lineNumber, "carriage return or NUL character");
        pos += length;
    }
}

std::string Unescape(std::string_view text, std::size_t lineNumber) {
    std::string result;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != '\\') {
            result.push_back(text[pos]);
            continue;
        }
        const char escaped = pos + 1 < text.size() ? text[++pos] : '\0';
        switch (escaped) {
        case 'n':
            result.push_back('\n');
            break;
        case 't':
            result.push_back('\t');
            break;
        case '\\':
            result.push_back('\\');
            break;
        default:
            throw CatalogSourceError(lineNumber, "unknown escape sequence");
        }
    }
    return result;
}

void CheckKey(std::string_view key, std::size_t lineNumber) {
    if (key.empty())
        throw CatalogSourceError(lineNumber, "empty key");
    for (const char c : key) {
        if (c <= ' ' || c > '~')
            throw CatalogSourceError(lineNumber, "key is not printable ASCII");
    }
}

} // namespace

std::vector<CatalogSourceEntry> ParseCatalogSource(std::string_view source) {
    std::vector<CatalogSourceEntry> entries;
    std::set<std::string, std::less<>> keys;
    std::size_t lineNumber = 0;
    while (!source.empty()) {
        ++lineNumber;
        const std::size_t lineEnd = source.find('\n');
        const std::string_view line = source.substr(0, lineEnd);
        source =
            lineEnd == std::string_view::npos ? std::string_view() : source.substr(lineEnd + 1);
        CheckCharacters(line, lineNumber);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            throw CatalogSourceError(lineNumber, "no tab between key and text");
        const std::string_view key = line.substr(0, tab);
        CheckKey(key, lineNumber);
        std::string text = Unescape(line.substr(tab + 1), lineNumber);
        if (text.empty())
            throw CatalogSourceError(lineNumber, "empty text");
        if (!keys.emplace(key).second)
            throw CatalogSourceError(lineNumber, "key " + std::string(key) + " given twice");
        entries.push_back({std::string(key), std::move(text)});
    }
    return entries;
}
