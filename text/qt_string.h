#pragma once

#include <QString>
#include <string_view>

// The one way a wide text of the catalog, the job or the run becomes a Qt string.
inline QString ToQString(std::wstring_view text) {
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}
