#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Where the bytes of a recording go, in the order they stand in the file.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    virtual void Write(const void* data, std::size_t count) = 0;
    // `count` bytes that read as zeros. A file leaves them as a hole that takes no room on
    // the disk, so that recordings of many gigabytes cost little to make.
    virtual void Hole(std::size_t count) = 0;
    // How many bytes stand before the next one written.
    virtual std::uint64_t Position() const = 0;

    ByteSink& U8(std::uint8_t v);
    ByteSink& U16(std::uint16_t v) { return Le(v, 2); }
    ByteSink& U32(std::uint32_t v) { return Le(v, 4); }
    ByteSink& U64(std::uint64_t v) { return Le(v, 8); }
    // The first four characters of `code`.
    ByteSink& FourCC(std::string_view code);
    // Zeros that are written, unlike a hole.
    ByteSink& Zeros(std::size_t count);

private:
    ByteSink& Le(std::uint64_t v, std::size_t width);
};

// Appends to a byte vector the caller owns, so that whoever keeps the bytes stays a plain
// value that can be copied and moved.
class MemorySink final : public ByteSink {
public:
    explicit MemorySink(std::vector<std::uint8_t>& target) : bytes(target) {}

    void Write(const void* data, std::size_t count) override;
    void Hole(std::size_t count) override { bytes.insert(bytes.end(), count, 0); }
    std::uint64_t Position() const override { return bytes.size(); }

private:
    std::vector<std::uint8_t>& bytes;
};
