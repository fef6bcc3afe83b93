#include "batch/clip_mend_job.h"

#include <algorithm>

namespace {

std::uint32_t FirstUtf16Unit(wchar_t c) noexcept {
    const auto codePoint = static_cast<std::uint32_t>(c);
    return codePoint >= 0x10000 ? 0xD800 + ((codePoint - 0x10000) >> 10) : codePoint;
}

} // namespace

bool Utf16OrdinalLess::operator()(const std::wstring& left,
                                  const std::wstring& right) const noexcept {
    const auto [l, r] = std::mismatch(left.begin(), left.end(), right.begin(), right.end());
    if (r == right.end())
        return false;
    if (l == left.end())
        return true;
    const std::uint32_t leftUnit = FirstUtf16Unit(*l);
    const std::uint32_t rightUnit = FirstUtf16Unit(*r);
    if (leftUnit != rightUnit)
        return leftUnit < rightUnit;
    return static_cast<std::uint32_t>(*l) < static_cast<std::uint32_t>(*r);
}
