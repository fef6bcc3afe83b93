#include "text/interface_language.h"
#include "text/process_catalog.h"
#include "text/user_lang_setting.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::string Narrow(std::wstring_view ascii) {
    return std::string(ascii.begin(), ascii.end());
}

TEST(LanguageTable, HoldsTheKnownCodesInOrder) {
    const std::vector<std::wstring_view> expected = {
        L"en", L"en-gb", L"hu",    L"de", L"fr", L"ja", L"zh", L"zh-tw", L"ar", L"bg", L"ca",
        L"cs", L"da",    L"el",    L"es", L"fi", L"he", L"is", L"it",    L"ko", L"nl", L"no",
        L"pl", L"pt",    L"pt-br", L"ro", L"ru", L"hr", L"sr", L"sk",    L"sq", L"sv", L"th",
        L"tr", L"ur",    L"id",    L"uk", L"be", L"sl", L"et", L"lv",    L"lt", L"vi", L"hy",
        L"aa", L"eu",    L"mk",    L"af", L"ka", L"fo", L"hi", L"ms",    L"kk", L"ky", L"sw",
        L"uz", L"tt",    L"bn",    L"pa", L"gu", L"or", L"ta", L"te",    L"kn", L"ml", L"as",
        L"mr", L"sa",    L"mn",    L"gl", L"sd", L"ks", L"ne"};
    std::vector<std::wstring_view> codes;
    for (const LanguageRow& row : LanguageTable())
        codes.push_back(row.code);
    EXPECT_EQ(codes, expected);
}

struct IdCase {
    LanguageId id;
    const wchar_t* code;
};

TEST(LanguageTable, MatchesExactlyThenByPrimaryLanguage) {
    const IdCase cases[] = {
        {{0x09, 1}, L"en"}, {{0x09, 2}, L"en-gb"}, {{0x09, 0}, L"en"}, {{0x04, 1}, L"zh-tw"},
        {{0x04, 2}, L"zh"}, {{0x16, 1}, L"pt-br"}, {{0x16, 2}, L"pt"}, {{0x1A, 2}, L"sr"},
        {{0x1A, 1}, L"hr"}, {{0x1A, 3}, L"hr"},    {{0x2C, 1}, L"aa"}, {{0x07, 1}, L"de"},
        {{0x29, 1}, L""},   {{0x00, 0}, L""},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id.primary << "/" << c.id.sub);
        EXPECT_EQ(LanguageCodeForId(c.id), c.code);
    }
}

struct LocaleCase {
    const char* locale;
    const wchar_t* code;
};

TEST(LanguageTable, PlacesPosixLocales) {
    const LocaleCase cases[] = {
        {"en_US.UTF-8", L"en"},
        {"en_GB.UTF-8", L"en-gb"},
        {"en", L"en"},
        {"zh_TW.UTF-8", L"zh-tw"},
        {"zh_CN.UTF-8", L"zh"},
        {"zh_HK.UTF-8", L"zh"},
        {"pt_BR", L"pt-br"},
        {"pt_PT.UTF-8", L"pt"},
        {"de_DE.UTF-8@euro", L"de"},
        {"hu_HU.UTF-8", L"hu"},
        {"sr_RS@latin", L"sr"},
        {"sr_RS", L"hr"},
        {"hr_HR.UTF-8", L"hr"},
        {"az_AZ.UTF-8", L"aa"},
        {"aa_ET.UTF-8", L""},
        {"nb_NO.UTF-8", L"no"},
        {"fa_IR.UTF-8", L""},
        {"C", L""},
        {"C.UTF-8", L""},
        {"POSIX", L""},
        {"", L""},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.locale);
        const std::optional<LanguageId> id = LanguageIdFromLocaleName(c.locale);
        EXPECT_EQ(id ? LanguageCodeForId(*id) : std::wstring(), c.code);
    }
}

class FixedLangSetting final : public ILangSettingSource {
public:
    explicit FixedLangSetting(std::optional<std::wstring> text) : value(std::move(text)) {}
    std::optional<std::wstring> ReadLangText() const override { return value; }

private:
    std::optional<std::wstring> value;
};

struct ChoiceCase {
    const char* locale;
    std::optional<std::wstring> setting;
    const wchar_t* code;
};

TEST(InterfaceLanguage, ATwoLetterSettingNamingAKnownCodeWins) {
    const ChoiceCase cases[] = {
        {"en_US.UTF-8", std::nullopt, L"en"},
        {"en_US.UTF-8", L"de", L"de"},
        {"en_US.UTF-8", L"DE", L"de"},
        {"en_GB.UTF-8", L"Hu", L"hu"},
        {"C.UTF-8", L"ja", L"ja"},
        {"en_US.UTF-8", L"pt-br", L"en"},
        {"en_US.UTF-8", L"xx", L"en"},
        {"en_US.UTF-8", L"", L"en"},
        {"zh_TW.UTF-8", L"zh", L"zh"},
        {"C", std::nullopt, L""},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.locale << " / " << Narrow(c.setting.value_or(L"(none)")));
        EXPECT_EQ(DetermineInterfaceLanguage(c.locale, FixedLangSetting(c.setting)), c.code);
    }
}

// Points the user settings at a directory of the test's own for its lifetime.
class UserSettingsSandbox {
public:
    UserSettingsSandbox() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    }

    void SetLang(const QVariant& value) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("Quorvial"), QStringLiteral("V5"));
        settings.setValue(QStringLiteral("Gui/Lang"), value);
        settings.sync();
    }

private:
    QTemporaryDir dir;
};

TEST(UserLangSetting, ReadsOnlyTextValuesOfGuiLang) {
    UserSettingsSandbox sandbox;
    EXPECT_EQ(CUserLangSetting().ReadLangText(), std::nullopt);
    sandbox.SetLang(QStringLiteral("fr"));
    EXPECT_EQ(CUserLangSetting().ReadLangText(), L"fr");
    sandbox.SetLang(QStringList{QStringLiteral("fr"), QStringLiteral("de")});
    EXPECT_EQ(CUserLangSetting().ReadLangText(), std::nullopt);
}

TEST(UserLangSetting, TheProcessCatalogTakesTheSettingAtConstruction) {
    UserSettingsSandbox sandbox;
    sandbox.SetLang(QStringLiteral("IT"));
    EXPECT_EQ(TheMessageCatalog().InterfaceLanguage(), L"it");
    EXPECT_EQ(&TheMessageCatalog(), &TheMessageCatalog());
}

} // namespace
