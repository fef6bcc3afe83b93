#include "platform/populated_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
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

TEST(PopulatedMemory, PagesHaveTheirMemoryBeforeTheFirstWrite) {
    const std::size_t bytes = 4u << 20;
    std::vector<std::uint8_t> storage;
    storage.reserve(bytes);
    std::uint8_t* const start = storage.data();
    // The first and last pages may be shared with the allocator's own bookkeeping, and a
    // range that starts or ends inside a page leaves that page alone.
    const std::size_t pages = bytes / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    ASSERT_LT(ResidentPages(start, bytes), pages / 2);
    platform::PopulateForWriting(start + 100, bytes - 200);
    EXPECT_GE(ResidentPages(start, bytes), pages - 2);
    // Writing still works as on any memory.
    storage.assign(bytes, 0xA5);
    EXPECT_EQ(std::count(storage.begin(), storage.end(), 0xA5), static_cast<std::ptrdiff_t>(bytes));
}
