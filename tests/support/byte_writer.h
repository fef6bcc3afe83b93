#pragma once

#include "engine/avi_format/little_endian.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// Little-endian byte assembly for fixtures.
class ByteWriter {
public:
    ByteWriter& U8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ByteWriter& U16(std::uint16_t v) { return Le(v, 2); }
    ByteWriter& U32(std::uint32_t v) { return Le(v, 4); }
    ByteWriter& U64(std::uint64_t v) { return Le(v, 8); }
    ByteWriter& FourCC(std::string_view code) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(code[i]));
        return *this;
    }
    ByteWriter& Raw(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    ByteWriter& Zeros(std::size_t count) {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    void PatchU32(std::size_t at, std::uint32_t v);
    std::size_t Size() const { return bytes.size(); }

    Bytes bytes;

private:
    ByteWriter& Le(std::uint64_t v, std::size_t width) {
        std::uint8_t little[8];
        AVIFormat::StoreLittleEndian(little, v);
        bytes.insert(bytes.end(), little, little + width);
        return *this;
    }
};

// Reads past the end throw, as Bytes::at does.
template <typename T> T LoadAt(const Bytes& b, std::size_t at) {
    return AVIFormat::LoadLittleEndian<T>(&b.at(at + sizeof(T) - 1) - (sizeof(T) - 1));
}
inline std::uint32_t LoadU32(const Bytes& b, std::size_t at) {
    return LoadAt<std::uint32_t>(b, at);
}
inline std::uint16_t LoadU16(const Bytes& b, std::size_t at) {
    return LoadAt<std::uint16_t>(b, at);
}
inline std::uint64_t LoadU64(const Bytes& b, std::size_t at) {
    return LoadAt<std::uint64_t>(b, at);
}
// Writes past the end throw, as Bytes::at does.
inline void PatchU32(Bytes& b, std::size_t at, std::uint32_t v) {
    AVIFormat::StoreLittleEndian(&b.at(at + 3) - 3, v);
}
inline void ByteWriter::PatchU32(std::size_t at, std::uint32_t v) {
    test_support::PatchU32(bytes, at, v);
}

inline std::string_view LoadFourCC(const Bytes& b, std::size_t at) {
    return {reinterpret_cast<const char*>(b.data() + at), 4};
}

} // namespace test_support
