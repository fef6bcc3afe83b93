#pragma once

// The seam through which tests make file operations fail: every operation in platform/
// asks it before it calls the system. The shipped programs link fault_injection_off.cpp,
// where nothing ever fails; test binaries that set CM_FAULT_INJECTION link the armable
// version in tests/support/fault_injection.h instead.
namespace platform::fault_injection {

// Copy is a kernel copy between two files; one that fails leaves the copying to reads
// and writes. Write also counts changes of a file's size.
enum class Operation { Read, Write, Seek, Open, Delete, Flush, Close, Rename, Copy };

// Counts a call; true with errno set when this is the one that fails.
bool ShouldFail(Operation operation) noexcept;

// Whether kernel copies are off while a fault is armed, so that copying is made of the
// reads and writes that the fault can hit.
bool TurnsKernelCopiesOff() noexcept;

} // namespace platform::fault_injection
