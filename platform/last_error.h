#pragma once

#include <cstdint>

// The program reports operating-system failures as Windows-style error numbers: the
// catalog's texts and the run log show them, and the engine tells a short read at the
// end of a file (38) apart from every other failure. Every failed call in platform/ sets
// the calling thread's last error from errno through one table.
namespace platform {

using SystemError = std::uint32_t;

namespace error_code {
inline constexpr SystemError Success = 0;
inline constexpr SystemError FileNotFound = 2;
inline constexpr SystemError PathNotFound = 3;
inline constexpr SystemError TooManyOpenFiles = 4;
inline constexpr SystemError AccessDenied = 5;
inline constexpr SystemError InvalidHandle = 6;
inline constexpr SystemError NotEnoughMemory = 8;
inline constexpr SystemError InvalidData = 13;
inline constexpr SystemError WriteProtect = 19;
// No errno stands for it: a read ended before the end that the file's size gives.
inline constexpr SystemError ReadFault = 30;
inline constexpr SystemError SharingViolation = 32;
inline constexpr SystemError LockViolation = 33;
inline constexpr SystemError HandleEof = 38;
inline constexpr SystemError NotSupported = 50;
inline constexpr SystemError FileExists = 80;
inline constexpr SystemError InvalidParameter = 87;
inline constexpr SystemError DiskFull = 112;
inline constexpr SystemError DirNotEmpty = 145;
inline constexpr SystemError FilenameTooLong = 206;
// No errno stands for it: set where an input turns out to be a FIFO, socket or device.
inline constexpr SystemError BadFileType = 222;
inline constexpr SystemError FileTooLarge = 223;
inline constexpr SystemError IoDevice = 1117;
inline constexpr SystemError InternalError = 1359;
// errno values without a Windows counterpart keep their number behind this bit, the
// range Windows leaves to applications, so that no two causes share a code.
inline constexpr SystemError ErrnoBit = 0x20000000;
} // namespace error_code

SystemError GetLastError() noexcept;
void SetLastError(SystemError code) noexcept;

SystemError SystemErrorFromErrno(int errnoValue) noexcept;
void SetLastErrorFromErrno(int errnoValue) noexcept;

// The description of a code: the C library's text for the errno it stands for, or our
// own wording where no errno stands behind it. Null for codes the table does not know.
const char* DescribeSystemError(SystemError code) noexcept;

} // namespace platform
