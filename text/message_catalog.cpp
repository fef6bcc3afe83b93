/*
 * Keeps the message texts by key and resolves lookups under one mutex. Loading decodes the
 * resource, runs each text through ApplyLoadSubstitution and stores it; GetText locks and goes
 * through ResolveLocked, which may store a finished text of its own. Methods ending in Locked
 * expect the caller to hold the mutex, which is not recursive, so they must not call GetText or
 * EntryCount. The map points into a list from which nothing is removed, so callers can read a
 * returned text after the lock is released.
 */
#include "text/message_catalog.h"

#include "text/catalog_resource.h"
#include "text/embedded_resource.h"
#include "text/text_substitution.h"
#include "text/user_lang_setting.h"

#include <algorithm>
#include <cwctype>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t MaxKeyLength = 127;
// What GetText returns for a miss; its static storage keeps that pointer valid.
constexpr wchar_t EmptyText[] = L"";

// The size test must come first, because std::equal reads as many characters of text as prefix
// has.
bool StartsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](wchar_t a, wchar_t b) {
               return std::towupper(static_cast<std::wint_t>(a)) ==
                      std::towupper(static_cast<std::wint_t>(b));
           });
}

} // namespace

CMessageCatalog::CMessageCatalog() : CMessageCatalog(DetermineUserInterfaceLanguage()) {}

CMessageCatalog::CMessageCatalog(std::wstring languageCode)
    : interfaceLanguage(std::move(languageCode)) {}

void CMessageCatalog::Load() noexcept {
    LoadFromResource(CatalogResourcePath);
}

void CMessageCatalog::LoadFromResource(std::string_view resourcePath) noexcept {
    try {
        if (const std::optional<std::vector<unsigned char>> resource =
                ReadEmbeddedResource(resourcePath))
            LoadFromBytes(*resource);
    } catch (const std::bad_alloc&) {
        // The user meets empty texts; nothing else can be done without memory.
    }
}

void CMessageCatalog::LoadFromBytes(std::span<const unsigned char> resource) noexcept {
    try {
        std::optional<std::vector<CatalogEntry>> decoded = DecodeCatalogResource(resource);
        if (!decoded)
            return;
        // Decoding is finished before the lock is taken, so lookups wait only for the storing.
        // When a key occurs twice, the later text wins.
        const std::lock_guard guard(lock);
        for (CatalogEntry& entry : *decoded)
            StoreLocked(std::move(entry.key), ApplyLoadSubstitution(entry.text));
    } catch (const std::bad_alloc&) {
        // Whatever was stored stays usable.
    }
}

const wchar_t* CMessageCatalog::GetText(std::wstring_view key) noexcept {
    try {
        const std::lock_guard guard(lock);
        const std::wstring* text = ResolveLocked(key);
        return text != nullptr ? text->c_str() : EmptyText;
    } catch (const std::bad_alloc&) {
        return EmptyText;
    }
}

HeapText CMessageCatalog::GetTextWithArg(std::wstring_view key,
                                         std::wstring_view argument) noexcept {
    return ReplaceArgument(GetText(key), L"$1", argument);
}

void CMessageCatalog::FreeText(wchar_t* text) noexcept {
    ReleaseHeapText(text);
}

void CMessageCatalog::SetDialogTexts(IControlTextSetter& window,
                                     const DialogTextEntry* table) noexcept {
    // Each GetText call takes the lock for itself, so it is not held while the window is being
    // called.
    for (const DialogTextEntry* row = table; row != nullptr && row->key != nullptr; ++row) {
        if (!window.HasControl(row->controlId))
            continue;
        const wchar_t* text = GetText(row->key);
        if (*text != L'\0')
            window.SetControlText(row->controlId, text);
    }
}

// Counts keys, not stored texts. A lookup can add a key when it files a finished text under the
// caller's spelling.
std::size_t CMessageCatalog::EntryCount() const {
    const std::lock_guard guard(lock);
    return entries.size();
}

const std::wstring* CMessageCatalog::FindLocked(const std::wstring& key) const {
    if (key.size() > MaxKeyLength)
        return nullptr;
    const auto found = entries.find(key);
    // An empty text counts as missing, so the prefix rules still get their chance.
    if (found == entries.end() || found->second->empty())
        return nullptr;
    return found->second;
}

// Tries the key as given, then with "TOVEK." in front, then without "MSG.": "MSG.Save" is sought
// as "MSG.Save", "TOVEK.MSG.Save" and "Save". The prefixes are recognised in any letter case, but
// the map's keys are case-sensitive. The length limit holds for the lengthened key too: 122
// characters plus 6 make 128, which FindLocked refuses.
const std::wstring* CMessageCatalog::ResolveLocked(std::wstring_view key) {
    if (key.size() > MaxKeyLength)
        return nullptr;
    const std::wstring givenKey(key);
    const std::wstring* text = FindLocked(givenKey);
    if (text == nullptr && !StartsWithIgnoringCase(key, L"TOVEK.") &&
        !StartsWithIgnoringCase(key, L"MSG.TOVEK."))
        text = FindLocked(L"TOVEK." + givenKey);
    if (text == nullptr && StartsWithIgnoringCase(key, L"MSG."))
        text = FindLocked(givenKey.substr(4));
    if (text == nullptr || text->find(L"%PROD") == std::wstring::npos)
        return text;
    // Keep the finished text under the key the caller used, so the next lookup finds it
    // directly. A placeholder the late pass does not know stays as it is: storing an
    // unchanged copy on every lookup would only grow the catalog.
    std::wstring finished = ApplyLateSubstitution(*text);
    if (finished == *text)
        return text;
    return StoreLocked(givenKey, std::move(finished));
}

// The text is stored before the key is pointed at it, so a failed allocation leaves the key's old
// entry in place.
const std::wstring* CMessageCatalog::StoreLocked(std::wstring key, std::wstring text) {
    const std::wstring* stored = &texts.emplace_back(std::move(text));
    entries.insert_or_assign(std::move(key), stored);
    return stored;
}
