/*
 * Reads the user's language setting through QSettings and hands it, with the locale name from the
 * environment, to DetermineInterfaceLanguage, which chooses between them.
 */
#include "text/user_lang_setting.h"

#include <QSettings>
#include <QString>
#include <QVariant>

std::optional<std::wstring> CUserLangSetting::ReadLangText() const {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Quorvial"), QStringLiteral("V5"));
    const QVariant value = settings.value(QStringLiteral("Gui/Lang"));
    // A missing key gives an invalid QVariant, whose type is not QString either, so one test
    // covers both cases.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdWString();
}

std::wstring DetermineUserInterfaceLanguage() {
    return DetermineInterfaceLanguage(SystemMessagesLocaleName(), CUserLangSetting());
}
