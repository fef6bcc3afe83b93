/*
 * Fills in escapes and placeholders by chaining ReplaceToken, each pass working on the result of
 * the one before, so the order of the passes matters.
 */
#include "text/text_substitution.h"

#include "text/product_constants.h"

#include <new>

std::wstring ReplaceToken(std::wstring_view text, std::wstring_view token,
                          std::wstring_view replacement) {
    std::wstring result;
    // An empty token would be found again at the same place without end, so it must not reach the
    // loop.
    if (token.empty())
        return std::wstring(text);
    result.reserve(text.size());
    std::size_t scanFrom = 0;
    for (std::size_t found = text.find(token); found != std::wstring_view::npos;
         found = text.find(token, scanFrom)) {
        result.append(text.substr(scanFrom, found - scanFrom));
        result.append(replacement);
        scanFrom = found + token.size();
    }
    result.append(text.substr(scanFrom));
    return result;
}

std::wstring ApplyLoadSubstitution(std::wstring_view text) {
    std::wstring result = ReplaceToken(text, L"\\ ", L" ");
    result = ReplaceToken(result, L"\\n", L"\n");
    // Needs the newlines made by the pass before. A text ending in two escaped newlines and "$e"
    // loses all of that, while "$e" after a single newline stays.
    result = ReplaceToken(result, L"\n\n$e", L"");
    result = ReplaceToken(result, L"%PRODUCTNAME", ProductDisplayName);
    return ReplaceToken(result, L"%VERSION_TEXT", ProductVersionText);
}

// A text without a known placeholder comes back equal to the input, which ResolveLocked takes as
// the sign to store nothing.
std::wstring ApplyLateSubstitution(std::wstring_view text) {
    // The long form goes first: once "%PRODUCTNAME" is replaced it can no longer match.
    std::wstring result =
        ReplaceToken(text, L"%PRODUCTNAME12345678901234567890", ProductDisplayName);
    result = ReplaceToken(result, L"%PRODUCTNAME", ProductDisplayName);
    return ReplaceToken(result, L"%PRODUCTABBR", ProductAbbreviation);
}

HeapText ReplaceArgument(std::wstring_view text, std::wstring_view token,
                         std::wstring_view argument) noexcept {
    try {
        return MakeHeapText(ReplaceToken(text, token, argument));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
