#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One key and its text, both UTF-8, as the catalog resource stores them.
struct CatalogSourceEntry {
    std::string key;
    std::string text;

    bool operator==(const CatalogSourceEntry&) const = default;
};

class CatalogSourceError : public std::runtime_error {
public:
    CatalogSourceError(std::size_t lineNumber, const std::string& reason)
        : std::runtime_error("line " + std::to_string(lineNumber) + ": " + reason) {}
};

// Reads the catalog source: UTF-8 lines "KEY<tab>text"; empty lines and lines starting
// with "#" are skipped. In a text "\n" stands for a line feed, "\t" for a tab and "\\"
// for one backslash; any other backslash sequence is refused so that a typing mistake
// cannot reach the program. Keys are printable ASCII and unique, texts non-empty, and
// every character must be one the program's decoder reads back (no carriage returns,
// nothing beyond three UTF-8 bytes).
std::vector<CatalogSourceEntry> ParseCatalogSource(std::string_view source);
