#pragma once

#include <string>
#include <string_view>

// The catalog's own reading of UTF-8: one- to three-byte sequences only, and every byte
// that does not start a complete sequence of those stands for the character with its
// value, so decoding never fails and never leaves the Basic Multilingual Plane.
std::wstring DecodeCatalogUtf8(std::string_view bytes);
