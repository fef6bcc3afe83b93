#pragma once

#include "tools/recording_writer/byte_sink.h"

#include <cstdio>
#include <filesystem>

// Writes a new file through a large buffer; holes are passed over with a seek.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const std::filesystem::path& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void Write(const void* data, std::size_t count) override;
    void Hole(std::size_t count) override;
    std::uint64_t Position() const override { return position; }

    // Makes the file `length` bytes long, flushes it to the disk and closes it; throws when
    // that fails. A hole at the end counts only once the file reaches that far, and a
    // length short of the position cuts the rest off.
    void Close(std::uint64_t length);
    void Close() { Close(position); }

private:
    std::FILE* file;
    std::uint64_t position = 0;
};
