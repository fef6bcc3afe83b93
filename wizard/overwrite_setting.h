#pragma once

// The user's choice whether the run asks before an existing output file is replaced,
// kept between program runs in the user's settings.
bool LoadAskBeforeOverwrite();
// Failures to write are silent: the choice then simply is not remembered.
void StoreAskBeforeOverwrite(bool ask);
