#pragma once

// Makes the wizard's embedded resources available: the welcome template and its images
// under :/HTML/ and the program icon at :/ICON/128. The wizard library is static, so a
// program carries them only when some code refers to them; call this before the first
// use. Calling it again does nothing.
void InitWizardResources();
