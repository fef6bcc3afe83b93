#pragma once

// The seam through which tests make file operations fail: every operation in platform/
// asks it before it calls the system. The shipped programs link fault_injection_off.cpp,
// where nothing ever fails; test binaries that set CM_FAULT_INJECTION link the armable
// version in tests/support/fault_injection.h instead.
namespace platform::fault_injection {

enum class Operation { Read, Write, Seek, Open, Delete, Flush, Close, Rename };

// Counts a call; true with errno set when this is the one that fails.
bool ShouldFail(Operation operation) noexcept;

// Whether a fault is armed: kernel copies are then off, so that copying is made of the
// reads and writes that the fault can hit.
bool IsArmed() noexcept;

} // namespace platform::fault_injection
