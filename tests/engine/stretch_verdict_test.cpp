// What an index chunk makes of a stretch the walk got past damage in, judged on values
// alone: the walk's frames and damage spans against the entries the index chunk lists.

#include "engine/stretch_verdict.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

using namespace AVIFormat;

namespace {

constexpr std::uint32_t Payload = 100;
constexpr std::uint64_t FrameLength = 8 + Payload;
constexpr std::uint32_t IndexLength = 80;
// Two frames of an earlier index chunk, its slot, then the five frames the judged index
// chunk lists, and that chunk itself.
constexpr std::uint64_t EarlierAt = 800;
constexpr std::uint64_t SwallowedSlot = EarlierAt + 2 * FrameLength;
constexpr std::uint64_t ListedAt = SwallowedSlot + IndexLength;
constexpr std::uint64_t IndexAt = ListedAt + 5 * FrameLength;

constexpr std::uint64_t Listed(std::size_t frame) {
    return ListedAt + frame * FrameLength;
}

Avi1IndexEntry Frame(std::uint64_t position, std::uint32_t size = Payload) {
    return {fourcc::DeltaFrame, 0, position, size};
}

WalkedChunk WalkedFrame(std::uint64_t position, std::uint64_t length = FrameLength) {
    return {true, true, false, position, length};
}

struct Case {
    std::string name;
    // The walk: frames met, other chunks met, damage got past.
    Avi1Index walked;
    Avi1Index others;
    std::vector<DamageSpan> spans;
    // The index chunk's entries (five listed frames unless a case changes them).
    Avi1Index listed;
    // Listed frames whose payload is all zeros.
    std::vector<std::uint64_t> zeroed;

    bool agreed = true;
    std::vector<std::uint64_t> restored;
    std::vector<JunkSpan> junk;
    std::uint32_t framesLost = 0;
    std::size_t kept = 5;
    std::size_t earlier = 0;
    // Where the plan is to note the damage.
    std::uint64_t damageAt = 0;
};

Avi1Index FiveListed() {
    Avi1Index frames;
    for (std::size_t i = 0; i < 5; ++i)
        frames.push_back(Frame(Listed(i)));
    return frames;
}

// The listed frames the walk met, all but `missing`.
Avi1Index WalkedBut(std::initializer_list<std::size_t> missing) {
    Avi1Index frames;
    for (std::size_t i = 0; i < 5; ++i) {
        if (std::find(missing.begin(), missing.end(), i) == missing.end())
            frames.push_back(Frame(Listed(i)));
    }
    return frames;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    {
        Case c;
        c.name = "ZeroedHeaderInsideTheDamageIsRestored";
        c.walked = WalkedBut({2});
        c.spans = {{Listed(2), Listed(3), WalkedFrame(Listed(1)), false}};
        c.restored = {Listed(2)};
        c.damageAt = Listed(2);
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "ListedFrameOfZerosIsLostUnderJunk";
        c.walked = WalkedBut({2});
        c.spans = {{Listed(2), Listed(3), WalkedFrame(Listed(1)), false}};
        c.zeroed = {Listed(2) + 8};
        c.junk = {{Listed(2), FrameLength}};
        c.framesLost = 1;
        c.kept = 4;
        c.damageAt = Listed(2);
        cases.push_back(c);
    }
    {
        // The frame before the damage claims bytes behind the footing: its size field is
        // the damaged one, and the index chunk gives the frame back its own.
        Case c;
        c.name = "FrameOvershootingTheFootingIsRestoredWithItsListedSize";
        c.walked = WalkedBut({1});
        c.walked.insert(c.walked.begin() + 1, Frame(Listed(1), 300));
        c.spans = {{Listed(1) + 308, Listed(2), WalkedFrame(Listed(1), 308), false}};
        c.restored = {Listed(1)};
        c.damageAt = Listed(1);
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "FrameWhoseIdBecameJunkIsRestored";
        c.walked = WalkedBut({2});
        c.others = {{fourcc::Junk, 0, Listed(2), Payload}};
        c.restored = {Listed(2)};
        c.damageAt = Listed(2);
        cases.push_back(c);
    }
    {
        // Two frames walked in front of the listed ones, and bytes where their index chunk
        // was: it gets a new one in that slot.
        Case c;
        c.name = "FramesOfASwallowedIndexChunkGetItsSlot";
        c.walked = {Frame(EarlierAt), Frame(EarlierAt + FrameLength)};
        const Avi1Index listed = FiveListed();
        c.walked.insert(c.walked.end(), listed.begin(), listed.end());
        c.spans = {{SwallowedSlot, ListedAt, WalkedFrame(EarlierAt + FrameLength), false}};
        c.earlier = 2;
        c.damageAt = SwallowedSlot;
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "WalkedFrameOfAnotherSizeDisagrees";
        c.walked = FiveListed();
        c.walked[3].chunkLength = Payload + 20;
        c.spans = {{Listed(1), Listed(1) + 40, WalkedFrame(Listed(0)), false}};
        c.agreed = false;
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "EntriesOutOfOrderDisagree";
        c.walked = WalkedBut({2});
        c.spans = {{Listed(2), Listed(3), WalkedFrame(Listed(1)), false}};
        c.listed = FiveListed();
        std::swap(c.listed[1], c.listed[2]);
        c.agreed = false;
        cases.push_back(c);
    }
    {
        // Nothing in the damage accounts for a listed frame that lies outside it.
        Case c;
        c.name = "ListedFrameOutsideTheDamageAndNotWalkedDisagrees";
        c.walked = WalkedBut({4});
        c.spans = {{Listed(2) + 2, Listed(2) + 4, WalkedFrame(Listed(1)), false}};
        c.agreed = false;
        cases.push_back(c);
    }
    return cases;
}

class StretchVerdictTest : public testing::TestWithParam<Case> {};

TEST_P(StretchVerdictTest, JudgedByTheIndexChunk) {
    const Case& c = GetParam();
    ScanStretch stretch;
    stretch.pending = c.walked;
    stretch.others = c.others;
    stretch.spans = c.spans;
    const Avi1Index listed = c.listed.empty() ? FiveListed() : c.listed;
    ListingIndexChunk chunk;
    chunk.position = IndexAt;
    chunk.id = fourcc::Ix00;
    chunk.header.indexType = IndexOfChunks;
    chunk.header.longsPerEntry = 2;
    chunk.header.entriesInUse = static_cast<std::uint32_t>(listed.size());
    chunk.header.chunkId = fourcc::KeyFrame;
    chunk.header.baseOffset = ListedAt;
    chunk.length = IndexLength;
    chunk.listed = listed;
    const StretchVerdict verdict =
        JudgeStretch(stretch, chunk, [&](std::uint64_t from, std::uint64_t) {
            return std::find(c.zeroed.begin(), c.zeroed.end(), from) != c.zeroed.end();
        });

    ASSERT_EQ(verdict.agreed, c.agreed);
    if (!c.agreed)
        return;
    std::vector<std::uint64_t> restored;
    for (const HeaderPatch& patch : verdict.restored) {
        restored.push_back(patch.position);
        EXPECT_EQ(patch.size, Payload);
        EXPECT_EQ(patch.id, fourcc::DeltaFrame);
    }
    EXPECT_EQ(restored, c.restored);
    ASSERT_EQ(verdict.junk.size(), c.junk.size());
    for (std::size_t i = 0; i < c.junk.size(); ++i) {
        EXPECT_EQ(verdict.junk[i].position, c.junk[i].position);
        EXPECT_EQ(verdict.junk[i].length, c.junk[i].length);
    }
    EXPECT_EQ(verdict.framesLost, c.framesLost);
    EXPECT_EQ(verdict.kept.size(), c.kept);
    EXPECT_EQ(verdict.earlier.size(), c.earlier);
    if (c.earlier != 0) {
        EXPECT_EQ(verdict.slot, SwallowedSlot);
    }
    EXPECT_EQ(verdict.damageAt, c.damageAt);
    // An index chunk that lost entries is rewritten without them, its offsets counted from
    // its own base.
    ASSERT_EQ(verdict.shortened.has_value(), c.kept != 5);
    if (verdict.shortened) {
        EXPECT_EQ(verdict.shortened->position, IndexAt);
        EXPECT_EQ(verdict.shortened->header.entriesInUse, c.kept);
        ASSERT_EQ(verdict.shortened->entries.size(), c.kept);
        for (std::size_t i = 0; i < c.kept; ++i)
            EXPECT_EQ(verdict.shortened->entries[i].offset,
                      verdict.kept[i].chunkOffset + 8 - ListedAt);
    }
}

INSTANTIATE_TEST_SUITE_P(Stretches, StretchVerdictTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

} // namespace
