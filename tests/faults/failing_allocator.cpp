#include "tests/faults/failing_allocator.h"

#include <cstdlib>
#include <new>

namespace test_support::failing_allocator {
namespace {

// Plain values, so that reading them from operator new runs no initialisation of its own.
thread_local bool armed = false;
thread_local bool fired = false;
thread_local std::uint64_t target = 0;
thread_local std::uint64_t count = 0;

void* Allocate(std::size_t size) {
    if (armed && ++count == target) {
        fired = true;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void Arm(std::uint64_t nth) noexcept {
    target = nth;
    count = 0;
    fired = false;
    armed = true;
}

void Disarm() noexcept {
    armed = false;
}

std::uint64_t Allocations() noexcept {
    return count;
}

bool Fired() noexcept {
    return fired;
}

} // namespace test_support::failing_allocator

// Every form of new and delete that does not ask for a larger alignment, so that memory
// always goes back the way it came (the sanitizers check that it does). The forms that
// return null leave failing to the throwing ones, which is all the engine uses.
void* operator new(std::size_t size) {
    return test_support::failing_allocator::Allocate(size);
}
void* operator new[](std::size_t size) {
    return test_support::failing_allocator::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
