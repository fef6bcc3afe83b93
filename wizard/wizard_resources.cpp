#include "wizard/wizard_resources.h"

#include <QFile>
#include <QIcon>
#include <QtGlobal>

// At global scope: the macro declares the registration function where it is used, and it
// must not land in a namespace.
static bool RegisterWizardResources() {
    Q_INIT_RESOURCE(wizard_resources);
    return true;
}

void InitWizardResources() {
    [[maybe_unused]] static const bool registered = RegisterWizardResources();
}

QIcon ProgramIcon() {
    InitWizardResources();
    const QString name = QStringLiteral(":/ICON/128");
    return QFile::exists(name) ? QIcon(name) : QIcon();
}
