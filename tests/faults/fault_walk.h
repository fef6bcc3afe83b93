#pragma once

#include "tests/support/fault_injection.h"
#include "platform/last_error.h"

#include <cerrno>
#include <cstdint>
#include <string>

namespace test_support {

using platform::fault_injection::Operation;

struct InjectedFault {
    int errnoValue;
    const char* name;
};

// The faults a failing disk or a full file system gives.
inline constexpr InjectedFault injectedFaults[] = {
    {EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EACCES, "EACCES"}, {EFBIG, "EFBIG"}};

inline const char* OperationName(Operation operation) {
    switch (operation) {
    case Operation::Read:
        return "read";
    case Operation::Write:
        return "write";
    case Operation::Seek:
        return "seek";
    case Operation::Open:
        return "open";
    case Operation::Delete:
        return "delete";
    case Operation::Flush:
        return "flush";
    case Operation::Close:
        return "close";
    case Operation::Rename:
        return "rename";
    case Operation::Copy:
        return "kernel copy";
    }
    return "?";
}

// Disarms the seam however the test ends.
struct ArmedFault {
    ArmedFault(Operation operation, int nth, int errnoValue,
               platform::fault_injection::KernelCopies copies =
                   platform::fault_injection::KernelCopies::Off) {
        platform::fault_injection::Arm(operation, nth, errnoValue, copies);
    }
    ~ArmedFault() { platform::fault_injection::Disarm(); }
};

} // namespace test_support
