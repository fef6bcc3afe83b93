#pragma once

// The run page's worker hands work to the interface thread and waits for it through a
// blocking queued call, synchronised inside Qt. A Qt that was not built for
// ThreadSanitizer hides that synchronisation from it, so these marks state the
// hand-over the page relies on; in any other build they are nothing.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

inline void MarkHandOver(void* token) noexcept {
    __tsan_release(token);
}
inline void MarkTakeOver(void* token) noexcept {
    __tsan_acquire(token);
}
#else
inline void MarkHandOver(void*) noexcept {}
inline void MarkTakeOver(void*) noexcept {}
#endif
