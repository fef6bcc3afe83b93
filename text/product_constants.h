#pragma once

#include "text/product_version.h"

#include <string_view>

// The fixed values that catalog texts refer to by placeholder.
inline constexpr std::wstring_view kProductDisplayName = L"Quorvial Harvane Clip Mender";
inline constexpr std::wstring_view kProductAbbreviation = L"Ostrel";
