#pragma once

#include <cstddef>
#include <cstdint>

namespace AVIFormat {

template <typename T> T LoadLittleEndian(const std::uint8_t* bytes) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
        value = (value << 8) | bytes[i];
    return static_cast<T>(value);
}

template <typename T> void StoreLittleEndian(std::uint8_t* bytes, T value) noexcept {
    auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i, bits >>= 8)
        bytes[i] = static_cast<std::uint8_t>(bits & 0xFF);
}

} // namespace AVIFormat
