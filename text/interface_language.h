#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A Windows language identifier split into its two parts: the catalog's language table is
// keyed by them, whatever the platform reports languages as.
struct LanguageId {
    std::uint16_t primary = 0;
    std::uint16_t sub = 0;
};

struct LanguageRow {
    std::wstring_view code;
    LanguageId id;
};

// The 73 languages the catalog knows, in table order.
std::span<const LanguageRow> LanguageTable();

// The row with the same primary and sub-language, else the one with the same primary and
// sub-language 0, else the empty code.
std::wstring LanguageCodeForId(LanguageId id);

// The language a POSIX locale name ("pt_BR.UTF-8", "sr_RS@latin") stands for; nullopt for
// "C", "POSIX", an empty name or a language the table cannot place.
std::optional<LanguageId> LanguageIdFromLocaleName(std::string_view localeName);

// The locale that decides the language of messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string SystemMessagesLocaleName();

// Where the user's chosen interface language is kept, so tests can stand in for it.
class ILangSettingSource {
public:
    virtual ~ILangSettingSource() = default;
    // The "Lang" value when it is stored as a text; nullopt when it is missing or is not a
    // text.
    virtual std::optional<std::wstring> ReadLangText() const = 0;
};

// The code of the locale's language, replaced by the "Lang" setting when that holds at
// most two characters and names a table code (in any letter case). The result is spelt
// as in the table.
std::wstring DetermineInterfaceLanguage(std::string_view localeName,
                                        const ILangSettingSource& setting);
