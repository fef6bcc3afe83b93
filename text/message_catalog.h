#pragma once

#include "text/heap_text.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

// One row of a dialog's text table: a control and the key of its caption. Id 0 is the
// dialog window itself; a row whose key is null ends the table.
struct DialogTextEntry {
    std::uint32_t controlId;
    const wchar_t* key;
};

// The window side of SetDialogTexts, so the catalog knows no widget toolkit.
class IControlTextSetter {
public:
    virtual ~IControlTextSetter() = default;
    virtual bool HasControl(std::uint32_t controlId) const = 0;
    virtual void SetControlText(std::uint32_t controlId, std::wstring_view text) = 0;
};

// The program's texts by message key. Looked up from the interface thread and the repair
// worker at once: every lookup holds the catalog's lock, and a text once handed out stays
// valid until the catalog is destroyed, even when a lookup stores a new text for its key.
class CMessageCatalog {
public:
    // Determines the interface language from the user's locale and "Lang" setting.
    CMessageCatalog();
    explicit CMessageCatalog(std::wstring languageCode);
    CMessageCatalog(const CMessageCatalog&) = delete;
    CMessageCatalog& operator=(const CMessageCatalog&) = delete;

    // Fills the catalog from the program's embedded catalog resource. A missing or
    // undecodable resource adds nothing, so every lookup then yields the empty text.
    void Load() noexcept;
    void LoadFromResource(std::string_view resourcePath) noexcept;
    void LoadFromBytes(std::span<const unsigned char> resource) noexcept;

    // The text of a key (at most 127 characters), also found without its "TOVEK." or with
    // an extra "MSG." in front; the empty text when nothing resolves it. Never null; the
    // catalog keeps ownership.
    const wchar_t* GetText(std::wstring_view key) noexcept;

    // A new copy of the key's text with every "$1" replaced by argument; null only when
    // memory runs out.
    HeapText GetTextWithArg(std::wstring_view key, std::wstring_view argument) noexcept;

    // Releases a text taken from GetTextWithArg with release(); null does nothing.
    static void FreeText(wchar_t* text) noexcept;

    // Sets each listed control that the window has to its key's text; controls whose key
    // yields the empty text keep their own.
    void SetDialogTexts(IControlTextSetter& window, const DialogTextEntry* table) noexcept;

    // Determined at construction; the wizard shows the base texts whatever it says.
    const std::wstring& InterfaceLanguage() const noexcept { return interfaceLanguage; }

    std::size_t EntryCount() const;

private:
    const std::wstring* FindLocked(const std::wstring& key) const;
    const std::wstring* ResolveLocked(std::wstring_view key);
    const std::wstring* StoreLocked(std::wstring key, std::wstring text);

    mutable std::mutex lock;
    std::unordered_map<std::wstring, const std::wstring*> entries;
    // Only ever appended to, so the texts' addresses never change and a replaced text
    // outlives every pointer handed out for it.
    std::deque<std::wstring> texts;
    std::wstring interfaceLanguage;
};
