/*
 * Lays out keys and texts as NUL-terminated strings, compresses them and puts the uncompressed
 * length in front.
 */
#include "tools/catalog_packer/catalog_packing.h"

#include <cstdint>
#include <limits>
#include <lzf.h>
#include <string>

std::vector<unsigned char> PackCatalog(const std::vector<CatalogSourceEntry>& entries) {
    std::string payload;
    for (const CatalogSourceEntry& entry : entries) {
        // The NULs are the only separators, so neither a key nor a text may contain one. Key "A"
        // with text "Hi" takes 5 bytes.
        payload.append(entry.key).push_back('\0');
        payload.append(entry.text).push_back('\0');
    }
    return PackCatalogPayload(payload);
}

std::vector<unsigned char> PackCatalogPayload(std::string_view payload) {
    // Leave room for the compressed stream's worst case growth as well.
    if (payload.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::runtime_error("catalog payload too large");
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::vector<unsigned char> resource = {
        static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    // An empty payload is just the four zero bytes of its length; compressing it would yield 0 and
    // be taken for a failure.
    if (payload.empty())
        return resource;
    // LZF output exceeds its input by at most one control byte per 32 literals.
    const std::uint32_t capacity = length + length / 16 + 64;
    // Room for the worst case, 404 bytes after the length for a payload of 320, cut to the real
    // size once that is known. The size limit above keeps the capacity within 32 bits.
    resource.resize(4 + capacity);
    const unsigned int packed = lzf_compress(payload.data(), length, resource.data() + 4, capacity);
    if (packed == 0)
        throw std::runtime_error("catalog payload did not compress");
    resource.resize(4 + packed);
    return resource;
}
