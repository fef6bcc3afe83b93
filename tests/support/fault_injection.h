#pragma once

#include "platform/fault_injection.h"

// Makes the Nth call of one kind of file operation fail with a chosen errno, as a failing
// disk or a full file system would. Only binaries with the CM_FAULT_INJECTION property
// link it.
namespace platform::fault_injection {

// While armed, kernel copies are off by default, so that copying is made of reads and
// writes the fault can hit; kept on, they count as Copy operations of their own.
enum class KernelCopies { Off, On };

// The `nth` call (1-based) of `operation` from now on fails with `errnoValue`. Arming
// resets every count. A Read armed with 0 ends early instead, with no error, as a network
// or FUSE file system may end a read before the end of the file.
void Arm(Operation operation, int nth, int errnoValue,
         KernelCopies copies = KernelCopies::Off) noexcept;
void Disarm() noexcept;
// Calls of `operation` since the last Arm.
int Calls(Operation operation) noexcept;
// Whether the injected fault has happened.
bool Fired() noexcept;

} // namespace platform::fault_injection
