/*
 * Turns a POSIX locale name and the user's stored setting into one code of the language table. The
 * name is cut into language, region and modifier, these become a primary and a sub-language
 * number, and LanguageCodeForId maps the numbers back to a row: "pt_BR.UTF-8" goes through {0x16,
 * 1} to "pt-br". The setting skips the numbers and is compared with the codes directly. The tables
 * are constant, so no call depends on an earlier one.
 */
#include "text/interface_language.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace {

// A primary number may have several rows but just one with sub 0, the one LanguageCodeForId falls
// back to. No pair of numbers occurs twice, so the order of the rows does not affect a lookup.
constexpr LanguageRow languageRows[] = {
    {L"en", {0x09, 0}},    {L"en-gb", {0x09, 2}}, {L"hu", {0x0E, 0}}, {L"de", {0x07, 0}},
    {L"fr", {0x0C, 0}},    {L"ja", {0x11, 0}},    {L"zh", {0x04, 0}}, {L"zh-tw", {0x04, 1}},
    {L"ar", {0x01, 0}},    {L"bg", {0x02, 0}},    {L"ca", {0x03, 0}}, {L"cs", {0x05, 0}},
    {L"da", {0x06, 0}},    {L"el", {0x08, 0}},    {L"es", {0x0A, 0}}, {L"fi", {0x0B, 0}},
    {L"he", {0x0D, 0}},    {L"is", {0x0F, 0}},    {L"it", {0x10, 0}}, {L"ko", {0x12, 0}},
    {L"nl", {0x13, 0}},    {L"no", {0x14, 0}},    {L"pl", {0x15, 0}}, {L"pt", {0x16, 0}},
    {L"pt-br", {0x16, 1}}, {L"ro", {0x18, 0}},    {L"ru", {0x19, 0}}, {L"hr", {0x1A, 0}},
    {L"sr", {0x1A, 2}},    {L"sk", {0x1B, 0}},    {L"sq", {0x1C, 0}}, {L"sv", {0x1D, 0}},
    {L"th", {0x1E, 0}},    {L"tr", {0x1F, 0}},    {L"ur", {0x20, 0}}, {L"id", {0x21, 0}},
    {L"uk", {0x22, 0}},    {L"be", {0x23, 0}},    {L"sl", {0x24, 0}}, {L"et", {0x25, 0}},
    {L"lv", {0x26, 0}},    {L"lt", {0x27, 0}},    {L"vi", {0x2A, 0}}, {L"hy", {0x2B, 0}},
    {L"aa", {0x2C, 0}},    {L"eu", {0x2D, 0}},    {L"mk", {0x2F, 0}}, {L"af", {0x36, 0}},
    {L"ka", {0x37, 0}},    {L"fo", {0x38, 0}},    {L"hi", {0x39, 0}}, {L"ms", {0x3E, 0}},
    {L"kk", {0x3F, 0}},    {L"ky", {0x40, 0}},    {L"sw", {0x41, 0}}, {L"uz", {0x43, 0}},
    {L"tt", {0x44, 0}},    {L"bn", {0x45, 0}},    {L"pa", {0x46, 0}}, {L"gu", {0x47, 0}},
    {L"or", {0x48, 0}},    {L"ta", {0x49, 0}},    {L"te", {0x4A, 0}}, {L"kn", {0x4B, 0}},
    {L"ml", {0x4C, 0}},    {L"as", {0x4D, 0}},    {L"mr", {0x4E, 0}}, {L"sa", {0x4F, 0}},
    {L"mn", {0x50, 0}},    {L"gl", {0x56, 0}},    {L"sd", {0x59, 0}}, {L"ks", {0x60, 0}},
    {L"ne", {0x61, 0}},
};
static_assert(std::size(languageRows) == 73);

// Locale languages whose primary identifier the table's codes do not spell. The table's
// "aa" row stands for Azerbaijani (0x2C), so "aa" (Afar) must not find it by name.
struct IsoPrimary {
    std::string_view language;
    std::optional<std::uint16_t> primary;
};
constexpr IsoPrimary isoPrimaryExceptions[] = {
    {"az", 0x2C}, {"aa", std::nullopt}, {"sr", 0x1A}, {"bs", 0x1A}, {"nb", 0x14}, {"nn", 0x14},
};

// Sub-languages that decide a row of the table (or, for Serbian, the script). Any other
// region is the language's default sub-language 1, no region the neutral 0.
struct RegionSub {
    std::string_view language;
    std::string_view regionOrScript;
    std::uint16_t sub;
};
// The rows for "CN" and "PT" carry numbers that no table row has, so these locales end at plain
// "zh" and "pt". Without them both would get the default 1, which is "zh-tw" and "pt-br".
constexpr RegionSub regionSubs[] = {
    {"en", "GB", 2}, {"zh", "TW", 1},     {"zh", "CN", 2}, {"zh", "HK", 3},
    {"zh", "SG", 4}, {"zh", "MO", 5},     {"pt", "BR", 1}, {"pt", "PT", 2},
    {"sr", "", 3},   {"sr", "@latin", 2}, {"bs", "", 5},
};

// This form of std::equal compares the lengths too, so "e" does not match "en".
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<std::wint_t>(x)) ==
               std::towlower(static_cast<std::wint_t>(y));
    });
}

// The exceptions go first, so "aa" ends there with nullopt before the table's row of that code is
// reached. Only rows with sub 0 count, which is why "sr", whose row has sub 2, needs an exception.
// The match is case-sensitive.
std::optional<std::uint16_t> PrimaryForLanguage(std::string_view language) {
    for (const IsoPrimary& exception : isoPrimaryExceptions) {
        if (exception.language == language)
            return exception.primary;
    }
    const std::wstring wideLanguage(language.begin(), language.end());
    for (const LanguageRow& row : languageRows) {
        if (row.id.sub == 0 && row.code == wideLanguage)
            return row.id.primary;
    }
    return std::nullopt;
}

// Within the language's rows either the region or the modifier, which keeps its '@', can match:
// "sr" with "RS" and "@latin" gives 2. If neither does, a row with an empty region serves as the
// language's own default, so "bs" with "BA" gives 5 and not 1.
std::uint16_t SubForRegion(std::string_view language, std::string_view region,
                           std::string_view modifier) {
    for (const RegionSub& row : regionSubs) {
        if (row.language != language)
            continue;
        if (row.regionOrScript == region || (!modifier.empty() && row.regionOrScript == modifier))
            return row.sub;
    }
    for (const RegionSub& row : regionSubs) {
        if (row.language == language && row.regionOrScript.empty())
            return row.sub;
    }
    return region.empty() ? 0 : 1;
}

} // namespace

std::span<const LanguageRow> LanguageTable() {
    return languageRows;
}

std::wstring LanguageCodeForId(LanguageId id) {
    for (const LanguageRow& row : languageRows) {
        if (row.id.primary == id.primary && row.id.sub == id.sub)
            return std::wstring(row.code);
    }
    // "de_DE" arrives as {0x07, 1}, which has no row of its own, and gets "de" here.
    for (const LanguageRow& row : languageRows) {
        if (row.id.primary == id.primary && row.id.sub == 0)
            return std::wstring(row.code);
    }
    return {};
}

std::optional<LanguageId> LanguageIdFromLocaleName(std::string_view localeName) {
    // language[_REGION][.codeset][@modifier]
    std::string_view modifier;
    // The modifier must be taken before the codeset is cut, or "sr_RS.UTF-8@latin" would lose it
    // along with the codeset.
    if (const std::size_t at = localeName.find('@'); at != std::string_view::npos) {
        modifier = localeName.substr(at);
        localeName = localeName.substr(0, at);
    }
    localeName = localeName.substr(0, localeName.find('.'));
    const std::size_t underscore = localeName.find('_');
    const std::string_view language = localeName.substr(0, underscore);
    const std::string_view region = underscore == std::string_view::npos
                                        ? std::string_view()
                                        : localeName.substr(underscore + 1);
    // Tested after the cutting, so "C.UTF-8" is caught as well.
    if (language.empty() || language == "C" || language == "POSIX")
        return std::nullopt;
    const std::optional<std::uint16_t> primary = PrimaryForLanguage(language);
    if (!primary)
        return std::nullopt;
    return LanguageId{*primary, SubForRegion(language, region, modifier)};
}

std::string SystemMessagesLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty counts as unset, and the next one is asked.
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

std::wstring DetermineInterfaceLanguage(std::string_view localeName,
                                        const ILangSettingSource& setting) {
    std::wstring code;
    if (const std::optional<LanguageId> id = LanguageIdFromLocaleName(localeName))
        code = LanguageCodeForId(*id);
    // The setting was read into room for two characters, so a longer code such as "pt-br"
    // never takes effect.
    const std::optional<std::wstring> chosen = setting.ReadLangText();
    if (!chosen || chosen->size() > 2)
        return code;
    // An empty or unknown setting matches no row and leaves the locale's code, which may itself be
    // empty. A setting of "DE" gives "de".
    for (const LanguageRow& row : languageRows) {
        if (EqualsIgnoringCase(row.code, *chosen))
            return std::wstring(row.code);
    }
    return code;
}
