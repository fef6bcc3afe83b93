#pragma once

#include <memory>
#include <string_view>

// A text handed to the caller to own. Callers that need a plain pointer take it with
// release() and give it back through ReleaseHeapText (the catalog's FreeText).
void ReleaseHeapText(wchar_t* text) noexcept;

struct HeapTextDeleter {
    void operator()(wchar_t* text) const noexcept { ReleaseHeapText(text); }
};

using HeapText = std::unique_ptr<wchar_t[], HeapTextDeleter>;

// A NUL-terminated copy of text; null when memory runs out.
HeapText MakeHeapText(std::wstring_view text) noexcept;
