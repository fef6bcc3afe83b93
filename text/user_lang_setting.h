#pragma once

#include "text/interface_language.h"

// The "Lang" value of the user's settings (organisation "Quorvial", application "V5",
// key "Gui/Lang"), read afresh on every call.
class CUserLangSetting final : public ILangSettingSource {
public:
    std::optional<std::wstring> ReadLangText() const override;
};

// The interface language of the user running the program.
std::wstring DetermineUserInterfaceLanguage();
