#pragma once

#include <atomic>

// An event that stays signalled until it is reset: a Cancel pressed while nobody polls
// waits for the next poll. Set from the interface thread, consumed by the worker.
class CManualResetEvent {
public:
    void Set() noexcept { signalled.store(true, std::memory_order_release); }
    void Reset() noexcept { signalled.store(false, std::memory_order_release); }
    bool IsSet() const noexcept { return signalled.load(std::memory_order_acquire); }
    // Resets the event and tells whether it was signalled, in one step.
    bool Consume() noexcept { return signalled.exchange(false, std::memory_order_acq_rel); }

private:
    std::atomic<bool> signalled{false};
};
