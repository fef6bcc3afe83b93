#include "wizard/overwrite_setting.h"

#include <QSettings>
#include <limits>

namespace {

// ~/.config/QuorvialHarvane/OperatorDesk.conf, shared with the company's other tools.
QSettings UserSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("QuorvialHarvane"), QStringLiteral("OperatorDesk"));
}

const QString AskValue = QStringLiteral("ClipMenderAskPermissionOverwrite");

} // namespace

bool LoadAskBeforeOverwrite() {
    const QVariant value = UserSettings().value(AskValue);
    if (!value.isValid())
        return true;
    bool isNumber = false;
    const qlonglong number = value.toLongLong(&isNumber);
    // Anything but a 32-bit number is not a choice this program wrote: ask, to be safe.
    if (!isNumber || number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<quint32>::max())
        return true;
    return number == 1;
}

void StoreAskBeforeOverwrite(bool ask) {
    QSettings settings = UserSettings();
    settings.setValue(AskValue, ask ? 1u : 0u);
}
