#include "tools/recording_writer/file_sink.h"

#include <stdexcept>
#include <unistd.h>

FileSink::FileSink(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "wb")) {
    if (file == nullptr)
        throw std::runtime_error("cannot create " + path.string());
    std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
}

FileSink::~FileSink() {
    if (file != nullptr)
        std::fclose(file);
}

void FileSink::Write(const void* data, std::size_t count) {
    if (std::fwrite(data, 1, count, file) != count)
        throw std::runtime_error("write failed (disk full?)");
    position += count;
}

void FileSink::Hole(std::size_t count) {
    if (::fseeko(file, static_cast<off_t>(count), SEEK_CUR) != 0)
        throw std::runtime_error("seek failed");
    position += count;
}

void FileSink::Close(std::uint64_t length) {
    const bool flushed = std::fflush(file) == 0 &&
                         ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0 &&
                         ::fsync(::fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed)
        throw std::runtime_error("cannot finish the recording");
}
