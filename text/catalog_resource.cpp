#include "text/catalog_resource.h"

#include "text/catalog_utf8.h"

#include <cstdint>
#include <limits>
#include <lzf.h>
#include <string_view>

namespace {

// An LZF back reference of three bytes copies at most 264, so no stream grows by a
// larger factor; a stated length beyond that is a damaged header, and refusing it keeps
// the allocation bounded by the resource's own size.
constexpr std::uint64_t LzfMaxExpansion = 88;

std::optional<std::vector<unsigned char>> Decompress(std::span<const unsigned char> resource) {
    if (resource.size() < 4)
        return std::nullopt;
    const std::uint32_t statedLength = static_cast<std::uint32_t>(resource[0]) |
                                       static_cast<std::uint32_t>(resource[1]) << 8 |
                                       static_cast<std::uint32_t>(resource[2]) << 16 |
                                       static_cast<std::uint32_t>(resource[3]) << 24;
    const std::span<const unsigned char> stream = resource.subspan(4);
    if (stream.size() > std::numeric_limits<unsigned int>::max())
        return std::nullopt;
    // lzf_decompress reads its first control byte before it checks the input length.
    if (stream.empty())
        return std::vector<unsigned char>();
    // Every LZF stream produces at least one byte, so a zero length cannot hold it.
    if (statedLength == 0 || statedLength > LzfMaxExpansion * stream.size())
        return std::nullopt;
    std::vector<unsigned char> payload(statedLength);
    const unsigned int produced = lzf_decompress(
        stream.data(), static_cast<unsigned int>(stream.size()), payload.data(), statedLength);
    if (produced == 0)
        return std::nullopt;
    payload.resize(produced);
    return payload;
}

} // namespace

std::optional<std::vector<CatalogEntry>>
DecodeCatalogResource(std::span<const unsigned char> resource) {
    std::optional<std::vector<unsigned char>> payload = Decompress(resource);
    if (!payload)
        return std::nullopt;
    const std::string_view data(reinterpret_cast<const char*>(payload->data()), payload->size());
    std::vector<CatalogEntry> entries;
    std::size_t pos = 0;
    while (pos < data.size() && data[pos] != '\0') {
        const std::size_t keyEnd = data.find('\0', pos);
        if (keyEnd == std::string_view::npos)
            break;
        const std::size_t textEnd = data.find('\0', keyEnd + 1);
        if (textEnd == std::string_view::npos)
            break;
        entries.push_back({DecodeCatalogUtf8(data.substr(pos, keyEnd - pos)),
                           DecodeCatalogUtf8(data.substr(keyEnd + 1, textEnd - keyEnd - 1))});
        pos = textEnd + 1;
    }
    return entries;
}
