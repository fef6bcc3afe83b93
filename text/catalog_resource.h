#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

// Where the packed catalog lives among the program's embedded resources.
inline constexpr char CatalogResourcePath[] = ":/MNDMSG/129";

struct CatalogEntry {
    std::wstring key;
    std::wstring text;

    bool operator==(const CatalogEntry&) const = default;
};

// The pairs of a packed catalog (a 4-byte little-endian payload length, then one LZF
// stream of NUL-terminated UTF-8 key/text pairs), in payload order and without any
// substitution. A pair cut off by the end of the payload is left out. Nullopt when the
// bytes cannot be decoded: then no entry may be trusted.
std::optional<std::vector<CatalogEntry>>
DecodeCatalogResource(std::span<const unsigned char> resource);
