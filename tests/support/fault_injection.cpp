#include "tests/support/fault_injection.h"

#include <array>
#include <atomic>
#include <cerrno>

namespace platform::fault_injection {
namespace {

constexpr std::size_t OperationCount = 9;

std::atomic<bool> armed{false};
std::atomic<bool> kernelCopiesOn{false};
std::atomic<bool> fired{false};
std::atomic<int> target{0};
std::atomic<Operation> targetOperation{Operation::Read};
std::atomic<int> failWith{0};
std::array<std::atomic<int>, OperationCount> calls{};

std::size_t Slot(Operation operation) noexcept {
    return static_cast<std::size_t>(operation);
}

} // namespace

void Arm(Operation operation, int nth, int errnoValue, KernelCopies copies) noexcept {
    for (auto& count : calls)
        count = 0;
    targetOperation = operation;
    target = nth;
    failWith = errnoValue;
    fired = false;
    kernelCopiesOn = copies == KernelCopies::On;
    armed = true;
}

void Disarm() noexcept {
    armed = false;
}

bool TurnsKernelCopiesOff() noexcept {
    return armed && !kernelCopiesOn;
}

int Calls(Operation operation) noexcept {
    return calls[Slot(operation)];
}

bool Fired() noexcept {
    return fired;
}

bool ShouldFail(Operation operation) noexcept {
    if (!armed)
        return false;
    const int call = ++calls[Slot(operation)];
    if (operation != targetOperation || call != target)
        return false;
    fired = true;
    errno = failWith;
    return true;
}

} // namespace platform::fault_injection
