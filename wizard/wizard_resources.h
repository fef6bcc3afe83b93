#pragma once

// Makes the wizard's embedded resources available: the welcome template and its images
// under :/HTML/ and the program icon at :/ICON/128. The wizard library is static, so a
// program carries them only when some code refers to them; call this before the first
// use. Calling it again does nothing.
void InitWizardResources();

class QIcon;

// The program's icon (:/ICON/128) for the wizard's windows, the resources made available
// first; a null icon when they do not hold it.
QIcon ProgramIcon();
