#include "engine/file_stream.h"

#include "platform/last_error.h"

#include <cstdint>

namespace {

const std::streambuf::pos_type invalidPosition{std::streambuf::off_type(-1)};

// The system takes 32-bit counts; callers never move more than a colour table at once.
std::uint32_t LowCount(std::streamsize count) noexcept {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) & 0xFFFFFFFFu);
}

int FileBufferSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

} // namespace

void AnnounceFileBuffer(std::ios& stream, CFileStreamBuf& buffer) {
    stream.pword(FileBufferSlot()) = &buffer;
}

CFileStreamBuf* FileBufferOf(std::ios& stream) {
    auto* buffer = static_cast<CFileStreamBuf*>(stream.pword(FileBufferSlot()));
    // A stream given another buffer since is not over that file any more.
    return buffer != nullptr && buffer == stream.rdbuf() ? buffer : nullptr;
}

std::uint32_t StreamError(std::ios& stream) {
    if (const CFileStreamBuf* file = FileBufferOf(stream))
        return file->LastError();
    return stream.eof() ? platform::error_code::HandleEof : platform::error_code::IoDevice;
}

CFileStreamBuf::int_type CFileStreamBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    std::uint32_t written = 0;
    if (!platform::WriteFile(handle, &byte, 1, written) || written != 1) {
        lastError = platform::GetLastError();
        return traits_type::eof();
    }
    lastError = platform::error_code::Success;
    return traits_type::to_int_type(byte);
}

// Character-at-a-time reading is not offered: only block reads deliver data.
CFileStreamBuf::int_type CFileStreamBuf::underflow() {
    return traits_type::eof();
}

CFileStreamBuf::int_type CFileStreamBuf::uflow() {
    return traits_type::eof();
}

std::streamsize CFileStreamBuf::xsgetn(char_type* destination, std::streamsize count) {
    std::uint32_t transferred = 0;
    if (!platform::ReadFile(handle, destination, LowCount(count), transferred)) {
        lastError = platform::GetLastError();
        return 0;
    }
    lastError =
        transferred < count ? platform::error_code::HandleEof : platform::error_code::Success;
    return transferred;
}

std::streamsize CFileStreamBuf::xsputn(const char_type* source, std::streamsize count) {
    std::uint32_t transferred = 0;
    if (!platform::WriteFile(handle, source, LowCount(count), transferred)) {
        lastError = platform::GetLastError();
        return 0;
    }
    lastError = platform::error_code::Success;
    return transferred;
}

CFileStreamBuf::pos_type CFileStreamBuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                 std::ios_base::openmode) {
    platform::SeekOrigin origin;
    if (direction == std::ios_base::beg)
        origin = platform::SeekOrigin::Begin;
    else if (direction == std::ios_base::cur)
        origin = platform::SeekOrigin::Current;
    else if (direction == std::ios_base::end)
        origin = platform::SeekOrigin::End;
    else
        return invalidPosition;
    std::int64_t newPosition = -1;
    if (!platform::SetFilePointer(handle, offset, origin, newPosition)) {
        lastError = platform::GetLastError();
        return invalidPosition;
    }
    lastError = platform::error_code::Success;
    return pos_type(off_type(newPosition));
}

CFileStreamBuf::pos_type CFileStreamBuf::seekpos(pos_type position, std::ios_base::openmode) {
    return seekoff(off_type(position), std::ios_base::beg, std::ios_base::in | std::ios_base::out);
}

int CFileStreamBuf::sync() {
    if (!platform::FlushFileBuffers(handle)) {
        lastError = platform::GetLastError();
        return -1;
    }
    return 0;
}
