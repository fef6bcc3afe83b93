#pragma once

#include "platform/file_io.h"

#include <cstdint>
#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>

// Standard streams straight over an operating-system file. Every transfer and every
// positioning request is one call into the system with 64-bit positions; nothing is
// buffered here, so the descriptor's position is always the stream's position.
class CFileStreamBuf : public std::streambuf {
public:
    CFileStreamBuf() = default;
    ~CFileStreamBuf() override = default;

    // The buffer borrows the handle: it never opens, closes or duplicates it.
    void SetHandle(platform::NativeHandle fileHandle) noexcept { handle = fileHandle; }
    // For what a stream cannot do: reads at a position that leave it where it is, and
    // copies between two files in the kernel.
    platform::NativeHandle Handle() const noexcept { return handle; }
    // The system error of the last transfer or positioning: HandleEof after a read that
    // ran into the end of the file, Success after one that did not.
    std::uint32_t LastError() const noexcept { return lastError; }

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsgetn(char_type* destination, std::streamsize count) override;
    std::streamsize xsputn(const char_type* source, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    int sync() override;

private:
    platform::NativeHandle handle = platform::InvalidHandle;
    std::uint32_t lastError = 0;
};

// A stream announces the file buffer it reads or writes through, so that the engine can
// reach the file without knowing the stream's type. Any other stream has none, and the
// engine then does everything through the stream.
void AnnounceFileBuffer(std::ios& stream, CFileStreamBuf& buffer);
CFileStreamBuf* FileBufferOf(std::ios& stream);

// Why the last transfer through `stream` failed or came short: the file buffer's error;
// for another stream HandleEof at its end, else IoDevice.
std::uint32_t StreamError(std::ios& stream);

class CFileIstreamAdapter : public std::istream {
public:
    CFileIstreamAdapter() : std::istream(nullptr) {
        rdbuf(&buffer);
        AnnounceFileBuffer(*this, buffer);
    }
    explicit CFileIstreamAdapter(platform::NativeHandle handle) : CFileIstreamAdapter() {
        buffer.SetHandle(handle);
    }
    ~CFileIstreamAdapter() override = default;

    CFileStreamBuf& Buffer() noexcept { return buffer; }

private:
    CFileStreamBuf buffer;
};

class CFileOstreamAdapter : public std::ostream {
public:
    CFileOstreamAdapter() : std::ostream(nullptr) {
        rdbuf(&buffer);
        AnnounceFileBuffer(*this, buffer);
    }
    explicit CFileOstreamAdapter(platform::NativeHandle handle) : CFileOstreamAdapter() {
        buffer.SetHandle(handle);
    }
    ~CFileOstreamAdapter() override = default;

    CFileStreamBuf& Buffer() noexcept { return buffer; }

private:
    CFileStreamBuf buffer;
};
