#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// Gives the whole pages of [start, start + bytes) their memory now, in one system call.
// Touched one by one, each would fault on its first write, and on a virtual machine a
// fault costs ten times what the page's share of the call does. Only a hint: where the
// kernel cannot, the pages fault as before.
void PopulateForWriting(void* start, std::size_t bytes) noexcept;

// For a vector that grows to megabytes while the walk fills it, such as the legacy index
// of a recording of small frames: its new storage has its pages before the elements are
// moved and appended. Memory still comes from operator new.
template <typename T> struct PopulatedAllocator {
    using value_type = T;
    // Below this, a few faults cost less than the call.
    static constexpr std::size_t PopulateFrom = 256 * 1024;

    PopulatedAllocator() noexcept = default;
    template <typename U> PopulatedAllocator(const PopulatedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        T* memory = std::allocator<T>{}.allocate(count);
        if (count * sizeof(T) >= PopulateFrom)
            PopulateForWriting(memory, count * sizeof(T));
        return memory;
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        std::allocator<T>{}.deallocate(memory, count);
    }
    template <typename U> bool operator==(const PopulatedAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace platform
