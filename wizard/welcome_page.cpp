#include "wizard/welcome_page.h"

// The welcome document itself is still to come; the page already takes its place in the
// sheet and asks for its button.
CClipMendWelcomePage::CClipMendWelcomePage(QWidget* parent) : CClipMendPage(parent) {}

void CClipMendWelcomePage::OnSetActive() { SetWizardButtons(WizardNext); }
