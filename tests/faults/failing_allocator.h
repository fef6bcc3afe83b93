#pragma once

#include <cstdint>

// A seam for tests: the program that links failing_allocator.cpp has its global operator
// new replaced, so that the Nth allocation of one thread throws std::bad_alloc, as on a
// machine that ran out of memory. Only the thread that armed it is affected, and only
// until it disarms.
namespace test_support::failing_allocator {

// From now on, allocation number `nth` (1-based) of the calling thread fails; 0 only
// counts. Arming resets the count.
void Arm(std::uint64_t nth) noexcept;
void Disarm() noexcept;
// Allocations of the calling thread since it armed the seam.
std::uint64_t Allocations() noexcept;
// Whether the chosen allocation has failed.
bool Fired() noexcept;

// Arms the seam for a scope and disarms it however the scope ends.
class ArmedAllocationFault {
public:
    explicit ArmedAllocationFault(std::uint64_t nth) noexcept { Arm(nth); }
    ~ArmedAllocationFault() { Disarm(); }
    ArmedAllocationFault(const ArmedAllocationFault&) = delete;
    ArmedAllocationFault& operator=(const ArmedAllocationFault&) = delete;
};

} // namespace test_support::failing_allocator
