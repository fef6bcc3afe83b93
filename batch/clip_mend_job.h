#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Paths are kept in the system's own spelling; this separates their parts.
inline constexpr wchar_t PathSeparator = L'/';

// Orders paths as their UTF-16 code units would, so the run order is the same whatever
// width wchar_t has: a character beyond U+FFFF sorts by its lead surrogate.
struct Utf16OrdinalLess {
    bool operator()(const std::wstring& left, const std::wstring& right) const noexcept;
};

// Source path to size in bytes (0 until measured), in run order.
using JobFiles = std::map<std::wstring, std::uint64_t, Utf16OrdinalLess>;

// The batch, handed from page to page: the sources and choices collected by the first
// pages, the sizes measured before the run, and the log and error flag the run leaves.
struct CClipMendJob {
    JobFiles files;
    std::vector<std::wstring> log;
    std::wstring destinationDir;
    bool askBeforeOverwrite = false;
    bool deleteSources = false;
    bool hadErrors = false;
    std::uint64_t totalSize = 0;
};
