#pragma once

#include "text/heap_text.h"

#include <string>
#include <string_view>

// Replaces every occurrence of token, scanning left to right and resuming behind each
// inserted replacement, so inserted text is never searched again. An empty token
// changes nothing.
std::wstring ReplaceToken(std::wstring_view text, std::wstring_view token,
                          std::wstring_view replacement);

// Escapes, the paragraph end marker and the product name and version: applied to every
// text the catalog stores.
std::wstring ApplyLoadSubstitution(std::wstring_view text);

// The product placeholders still left in a looked-up text.
std::wstring ApplyLateSubstitution(std::wstring_view text);

// A new heap copy of text with every token replaced by argument; null when memory runs
// out.
HeapText ReplaceArgument(std::wstring_view text, std::wstring_view token,
                         std::wstring_view argument) noexcept;
