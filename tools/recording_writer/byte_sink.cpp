#include "tools/recording_writer/byte_sink.h"

#include "engine/avi_format/little_endian.h"

#include <algorithm>

ByteSink& ByteSink::U8(std::uint8_t v) {
    Write(&v, 1);
    return *this;
}

ByteSink& ByteSink::FourCC(std::string_view code) {
    Write(code.data(), 4);
    return *this;
}

ByteSink& ByteSink::Zeros(std::size_t count) {
    static const char zeros[4096] = {};
    while (count > 0) {
        const std::size_t piece = std::min(count, sizeof zeros);
        Write(zeros, piece);
        count -= piece;
    }
    return *this;
}

ByteSink& ByteSink::Le(std::uint64_t v, std::size_t width) {
    std::uint8_t bytes[8];
    AVIFormat::StoreLittleEndian(bytes, v);
    Write(bytes, width);
    return *this;
}

void MemorySink::Write(const void* data, std::size_t count) {
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + count);
}
