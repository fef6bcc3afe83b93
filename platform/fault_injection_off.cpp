/*
 * Constant answers that keep no count and leave errno as it was.
 */
#include "platform/fault_injection.h"

namespace platform::fault_injection {

bool ShouldFail(Operation) noexcept {
    return false;
}

bool TurnsKernelCopiesOff() noexcept {
    return false;
}

} // namespace platform::fault_injection
