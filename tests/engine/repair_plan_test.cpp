#include "engine/repair_plan.h"

#include <gtest/gtest.h>

using namespace AVIFormat;

namespace {

constexpr FourCC Junk = MakeFourCC("JUNK");

// The payload sizes of the chain that covers a span of `length` bytes at 1000.
std::vector<std::uint64_t> Chain(std::uint64_t length) {
    std::vector<std::uint64_t> sizes;
    std::uint64_t at = 1000;
    for (const HeaderPatch& header : JunkChunkHeaders({1000, length})) {
        EXPECT_EQ(header.id, Junk);
        EXPECT_EQ(header.position, at) << "each header follows the chunk before";
        EXPECT_LT(header.size, 0x7FFFFFF0u);
        sizes.push_back(header.size);
        at += 8 + std::uint64_t{header.size};
    }
    EXPECT_EQ(at, 1000 + length) << "the chain covers the span exactly";
    return sizes;
}

} // namespace

TEST(RepairPlan, JunkChainsCoverSpansExactlyWithPayloadsBelowTheLimit) {
    constexpr std::uint64_t most = MaxJunkPayload;
    const struct {
        const char* name;
        std::uint64_t length;
        std::vector<std::uint64_t> sizes;
    } cases[] = {
        {"a bare header", 8, {0}},
        {"one chunk", 1000, {992}},
        {"one chunk at the most", most + 8, {most}},
        // Two bytes more leave too little for a second header: the first gives way.
        {"two bytes more", most + 10, {most - 8, 2}},
        {"a header more", most + 16, {most, 0}},
        {"three chunks", 2 * (most + 8) + 100, {most, most, 92}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Chain(c.length), c.sizes);
    }
}

TEST(RepairPlan, HeadersWithinARangeComeInFileOrderAcrossSpansAndRestoredFrames) {
    RepairPlan plan;
    plan.restoredHeaders = {{100, MakeFourCC("00db"), 40}, {3000, MakeFourCC("00dc"), 50}};
    // A span whose second JUNK header lies in a later range than its first.
    plan.junkSpans = {{200, MaxJunkPayload + 108}, {MaxJunkPayload + 400, 16}};
    const std::uint64_t second = 200 + 8 + MaxJunkPayload;
    const auto positions = [&plan](std::uint64_t from, std::uint64_t to) {
        std::vector<std::uint64_t> found;
        for (const HeaderPatch& header : plan.HeadersWithin(from, to))
            found.push_back(header.position);
        return found;
    };
    EXPECT_EQ(positions(0, 10000), (std::vector<std::uint64_t>{100, 200, 3000}));
    EXPECT_EQ(positions(201, second + 1), (std::vector<std::uint64_t>{3000, second}));
    EXPECT_EQ(positions(second + 1, MaxJunkPayload + 401),
              (std::vector<std::uint64_t>{MaxJunkPayload + 400}));
    EXPECT_TRUE(plan.HeadersWithin(101, 200).empty());
    EXPECT_EQ(plan.RewriteAt(100), nullptr);
}
