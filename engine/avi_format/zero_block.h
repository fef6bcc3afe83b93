#pragma once

#include <array>
#include <cstdint>

namespace AVIFormat {

inline constexpr std::size_t ZeroBlockSize = 4096;

// Source of every zero fill the writer makes; built on first use and only read after.
inline const std::array<std::uint8_t, ZeroBlockSize>& ZeroBlock() noexcept {
    static const std::array<std::uint8_t, ZeroBlockSize> zeros{};
    return zeros;
}

} // namespace AVIFormat
