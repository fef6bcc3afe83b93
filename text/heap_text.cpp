/*
 * Allocates with new[] and releases with delete[], which must stay paired; the extra element holds
 * the terminating NUL.
 */
#include "text/heap_text.h"

#include <algorithm>
#include <new>

void ReleaseHeapText(wchar_t* text) noexcept {
    delete[] text;
}

HeapText MakeHeapText(std::wstring_view text) noexcept {
    wchar_t* copy = new (std::nothrow) wchar_t[text.size() + 1];
    if (copy == nullptr)
        return nullptr;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    return HeapText(copy);
}
