#include "wizard/wizard_resources.h"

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
