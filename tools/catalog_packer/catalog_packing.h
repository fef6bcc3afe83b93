#pragma once

#include "tools/catalog_packer/catalog_source.h"

#include <string_view>
#include <vector>

// The catalog resource the program decodes: the payload's length as four little-endian
// bytes, then the payload (each key and text followed by a NUL) as one LZF stream.
// Throws std::runtime_error when the payload is too large or does not compress.
std::vector<unsigned char> PackCatalog(const std::vector<CatalogSourceEntry>& entries);

// The same for a payload laid out by the caller.
std::vector<unsigned char> PackCatalogPayload(std::string_view payload);
