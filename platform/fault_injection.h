#pragma once

// A seam for tests: makes the Nth call of one kind of file operation fail with a chosen
// errno, as a failing disk or a full file system would. Production code never arms it;
// every operation in platform/ asks it before it calls the system.
namespace platform::fault_injection {

enum class Operation { Read, Write, Seek, Open, Delete, Flush, Close, Rename };

// The `nth` call (1-based) of `operation` from now on fails with `errnoValue`. Arming
// resets every count; while armed, kernel copies are off so that copying is made of the
// reads and writes that the fault can hit.
void Arm(Operation operation, int nth, int errnoValue) noexcept;
void Disarm() noexcept;
bool IsArmed() noexcept;
// Calls of `operation` since the last Arm.
int Calls(Operation operation) noexcept;
// Whether the injected fault has happened.
bool Fired() noexcept;

// Counts a call; true with errno set when this is the one that fails.
bool ShouldFail(Operation operation) noexcept;

} // namespace platform::fault_injection
