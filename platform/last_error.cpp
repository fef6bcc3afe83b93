/*
 * Keeps one error code per thread and translates between errno values and those codes through a
 * single table. A failing call hands errno to SetLastErrorFromErrno, which looks up the code and
 * stores it for GetLastError on the same thread; DescribeSystemError walks the same table the
 * other way to find a text. An errno missing from the table travels inside the code itself, so its
 * description can still be found.
 */
#include "platform/last_error.h"

#include <cerrno>
#include <cstring>
// strerrordesc_np: the untranslated description, safe to call from any thread.

namespace platform {
namespace {

// Starts at Success in each thread and changes only through SetLastError, so a call that succeeds
// may leave an older failure here.
thread_local SystemError lastError = error_code::Success;

struct ErrorRow {
    SystemError code;
    int errnoValue;         // 0 when no errno stands for the code
    const char* ownWording; // used when errnoValue is 0
};

// The first row of a code names the errno whose text describes it.
constexpr ErrorRow errorTable[] = {
    {error_code::Success, 0, "The operation completed successfully."},
    {error_code::FileNotFound, ENOENT, nullptr},
    {error_code::PathNotFound, ENOTDIR, nullptr},
    {error_code::TooManyOpenFiles, EMFILE, nullptr},
    {error_code::TooManyOpenFiles, ENFILE, nullptr},
    {error_code::AccessDenied, EACCES, nullptr},
    {error_code::AccessDenied, EPERM, nullptr},
    {error_code::AccessDenied, EISDIR, nullptr},
    {error_code::InvalidHandle, EBADF, nullptr},
    {error_code::NotEnoughMemory, ENOMEM, nullptr},
    {error_code::InvalidData, 0, "The data is invalid."},
    {error_code::WriteProtect, EROFS, nullptr},
    {error_code::ReadFault, 0, "The file system ended a read before the end of the file."},
    {error_code::SharingViolation, EBUSY, nullptr},
    {error_code::SharingViolation, ETXTBSY, nullptr},
    {error_code::LockViolation, EWOULDBLOCK, nullptr},
    {error_code::HandleEof, 0, "Reached the end of the file."},
    {error_code::NotSupported, EOPNOTSUPP, nullptr},
    {error_code::NotSupported, ENOSYS, nullptr},
    {error_code::FileExists, EEXIST, nullptr},
    {error_code::InvalidParameter, EINVAL, nullptr},
    {error_code::DiskFull, ENOSPC, nullptr},
    {error_code::DiskFull, EDQUOT, nullptr},
    {error_code::DirNotEmpty, ENOTEMPTY, nullptr},
    {error_code::FilenameTooLong, ENAMETOOLONG, nullptr},
    {error_code::BadFileType, 0, "The file is not a regular file."},
    {error_code::FileTooLarge, EFBIG, nullptr},
    {error_code::IoDevice, EIO, nullptr},
    {error_code::InternalError, 0, "An internal error occurred."},
};

} // namespace

SystemError GetLastError() noexcept {
    return lastError;
}

void SetLastError(SystemError code) noexcept {
    lastError = code;
}

SystemError SystemErrorFromErrno(int errnoValue) noexcept {
    // Zero also fills the table rows that have no errno, so it is settled before the search.
    if (errnoValue == 0)
        return error_code::Success;
    for (const ErrorRow& row : errorTable) {
        if (row.errnoValue == errnoValue)
            return row.code;
    }
    // ELOOP, 40 on Linux, has no row and becomes 0x20000028; DescribeSystemError takes the bit off
    // to get 40 back.
    return error_code::ErrnoBit | static_cast<SystemError>(errnoValue);
}

void SetLastErrorFromErrno(int errnoValue) noexcept {
    SetLastError(SystemErrorFromErrno(errnoValue));
}

const char* DescribeSystemError(SystemError code) noexcept {
    if ((code & error_code::ErrnoBit) != 0) {
        const int errnoValue = static_cast<int>(code & ~error_code::ErrnoBit);
        return errnoValue > 0 && errnoValue < 4096 ? strerrordesc_np(errnoValue) : nullptr;
    }
    for (const ErrorRow& row : errorTable) {
        // Where several errnos share a code the first row wins: EPERM is stored as 5 and described
        // with the text of EACCES.
        if (row.code == code)
            return row.errnoValue != 0 ? strerrordesc_np(row.errnoValue) : row.ownWording;
    }
    return nullptr;
}

} // namespace platform
