#include "platform/populated_memory.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// How many of the whole pages inside [start, start + bytes) have memory behind them.
std::size_t ResidentPages(const void* start, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) / page * page;
    std::vector<unsigned char> resident((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0)
        return 0;
    std::size_t count = 0;
    for (const unsigned char flags : resident)
        count += flags & 1u;
    return count;
}

} // namespace

TEST(PopulatedMemory, LargeBlocksHaveTheirPagesBeforeTheFirstWrite) {
    platform::PopulatedAllocator<std::uint64_t> allocator;
    const std::size_t count = (4u << 20) / sizeof(std::uint64_t);
    std::uint64_t* block = allocator.allocate(count);
    const std::size_t pages =
        (count * sizeof(std::uint64_t)) / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The first and last pages may be shared with the allocator's own bookkeeping.
    EXPECT_GE(ResidentPages(block, count * sizeof(std::uint64_t)), pages - 2);
    allocator.deallocate(block, count);
}

TEST(PopulatedMemory, AVectorKeepsItsElementsAcrossGrowth) {
    std::vector<std::uint32_t, platform::PopulatedAllocator<std::uint32_t>> values;
    for (std::uint32_t i = 0; i < 300'000; ++i)
        values.push_back(i);
    values.reserve(values.capacity() * 3);
    std::vector<std::uint32_t> expected(300'000);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin(), expected.end()));
}
