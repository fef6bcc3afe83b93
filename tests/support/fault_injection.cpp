#include "tests/support/fault_injection.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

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

std::atomic<bool> pauses{false};

// A program started by a test is armed through its environment:
// CM_FAULT_INJECTION="Rename:1:stop" stops it at its first rename, "Read:7:5" makes its
// seventh read fail with errno 5, "Read:7:0" end early.
void ArmFromEnvironment() noexcept {
    static const bool done = [] {
        const char* setting = std::getenv("CM_FAULT_INJECTION");
        if (setting == nullptr)
            return true;
        static constexpr const char* Names[OperationCount] = {
            "Read", "Write", "Seek", "Open", "Delete", "Flush", "Close", "Rename", "Copy"};
        const std::string_view text(setting);
        const std::size_t first = text.find(':');
        const std::size_t second = text.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos)
            return true;
        for (std::size_t i = 0; i < OperationCount; ++i) {
            if (text.substr(0, first) != Names[i])
                continue;
            const int nth = std::atoi(std::string(text.substr(first + 1, second - first - 1)).c_str());
            const std::string_view how = text.substr(second + 1);
            pauses = how == "stop";
            Arm(static_cast<Operation>(i), nth, pauses ? 0 : std::atoi(std::string(how).c_str()),
                KernelCopies::On);
        }
        return true;
    }();
    (void)done;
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
    ArmFromEnvironment();
    if (!armed)
        return false;
    const int call = ++calls[Slot(operation)];
    if (operation != targetOperation || call != target)
        return false;
    fired = true;
    if (pauses) {
        // The process stops here until the test lets it go on (SIGCONT), and the call
        // then goes ahead: a point another process can be made to act at.
        ::raise(SIGSTOP);
        return false;
    }
    errno = failWith;
    return true;
}

} // namespace platform::fault_injection
