// Where the extended layout ends each RIFF list, worked out from positions alone: no file
// is written, so lists of gigabytes cost nothing.

#include "engine/extended_layout.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace AVIFormat;

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
constexpr std::uint64_t MovieStart = 4096;
// A legacy index entry, and the headers in front of an extension list's movie data.
constexpr std::uint64_t LegacyEntry = 16;
constexpr std::uint64_t ExtensionHeaders = 24;

// What the scan hands the writer: the recorder's index chunks, each behind the frames it
// lists, then the frames behind the last of them. Each stretch starts with the slot its
// index chunk moves into, so that its length is what it takes in the repaired file.
class Walk {
public:
    explicit Walk(std::uint32_t indexChunkLength = 1024)
        : length(indexChunkLength), at(MovieStart - indexChunkLength) {}

    Walk& Stretch(std::uint64_t bytes, std::size_t frames = 1) {
        const std::uint64_t spacing = (bytes - length) / frames;
        for (std::size_t i = 0; i < frames; ++i)
            AddFrame(at + length + i * spacing);
        IndexEntry chunk;
        chunk.offset = at + bytes;
        chunk.size = length;
        chunk.duration = static_cast<std::uint32_t>(frames);
        segments.push_back(chunk);
        at += bytes;
        return *this;
    }
    Walk& Stretches(std::size_t count, std::uint64_t bytes, std::size_t frames = 1) {
        for (std::size_t k = 0; k < count; ++k)
            Stretch(bytes, frames);
        return *this;
    }
    // Frames behind the last index chunk, `bytes` long each.
    Walk& Tail(std::size_t count, std::uint64_t bytes) {
        std::uint64_t position = at + length;
        for (std::size_t i = 0; i < count; ++i, position += bytes) {
            tail.push_back(position);
            AddFrame(position);
        }
        dataEnd = position;
        return *this;
    }

    bool Plan(ExtendedLayout& layout) const {
        return PlanExtendedLayout(MovieStart, length, segments, tail, dataEnd, legacy, layout);
    }

    // Where the index chunk of stretch `k` goes; that of the stretch past the last takes
    // the tail's first index chunk.
    std::uint64_t Slot(std::size_t k) const {
        return k == 0 ? MovieStart - length : segments.at(k - 1).offset;
    }
    // Where a list that holds `segmentsIn` stretches and `tailFramesIn` tail frames ends.
    std::uint64_t BoundaryAfter(std::size_t segmentsIn, std::size_t tailFramesIn) const {
        if (tailFramesIn == 0)
            return Slot(segmentsIn);
        return tailFramesIn == tail.size() ? dataEnd : tail.at(tailFramesIn);
    }

    std::uint32_t length;
    std::vector<IndexEntry> segments;
    std::vector<std::uint64_t> tail;
    std::uint64_t dataEnd = 0;
    Avi1Index legacy;

private:
    void AddFrame(std::uint64_t position) {
        Avi1IndexEntry entry;
        entry.ckid = fourcc::DeltaFrame;
        entry.chunkOffset = position;
        legacy.push_back(entry);
    }

    std::uint64_t at;
};

// What one RIFF list holds: stretches and tail frames up to these counts, and whether it
// opens with an index chunk of its own for tail frames the list before began.
struct ExpectedList {
    std::size_t endSegment;
    std::size_t endTailFrame;
    bool tailIndexInserted;
};

// The lists cover the movie data in order, each following on the one before in the file:
// the first list ends with its legacy index, a later one starts with its headers and, where
// it goes on with the tail, a new index chunk; the super index names every index chunk.
void ExpectLaidOut(const Walk& walk, const ExtendedLayout& layout,
                   const std::vector<ExpectedList>& lists) {
    ASSERT_EQ(layout.parts.size(), lists.size());
    std::uint64_t legacyInFirst = 0;
    for (const Avi1IndexEntry& entry : walk.legacy)
        legacyInFirst += entry.chunkOffset < layout.parts[0].end ? 1 : 0;
    EXPECT_EQ(layout.firstListFrames, legacyInFirst);
    std::uint64_t fileEnd = layout.parts[0].end + 8 + LegacyEntry * legacyInFirst;
    std::size_t tailChunks = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE("list " + std::to_string(i));
        const RiffPart& part = layout.parts[i];
        const RiffPart before = i == 0 ? RiffPart{} : layout.parts[i - 1];
        EXPECT_EQ(part.begin, before.end);
        EXPECT_EQ(part.firstSegment, before.endSegment);
        EXPECT_EQ(part.firstTailFrame, before.endTailFrame);
        EXPECT_EQ(part.endSegment, lists[i].endSegment);
        EXPECT_EQ(part.endTailFrame, lists[i].endTailFrame);
        EXPECT_EQ(part.tailIndexInserted, lists[i].tailIndexInserted);
        EXPECT_EQ(part.end, walk.BoundaryAfter(part.endSegment, part.endTailFrame));
        if (i == 0) {
            EXPECT_EQ(part.shift, 0u) << "the first list keeps the input's positions";
        } else {
            const std::uint64_t inserted = part.tailIndexInserted ? walk.length : 0;
            EXPECT_EQ(part.begin + part.shift, fileEnd + ExtensionHeaders + inserted);
            fileEnd = part.end + part.shift;
        }
        tailChunks += part.endTailFrame > part.firstTailFrame ? 1 : 0;
    }
    EXPECT_EQ(layout.parts.back().end, walk.BoundaryAfter(walk.segments.size(), walk.tail.size()));
    EXPECT_EQ(layout.fileSize, fileEnd);
    ASSERT_EQ(layout.superIndex.size(), walk.segments.size() + tailChunks);
    for (std::size_t k = 1; k < layout.superIndex.size(); ++k)
        EXPECT_LT(layout.superIndex[k - 1].offset, layout.superIndex[k].offset) << "entry " << k;
}

struct ListCase {
    const char* name;
    Walk walk;
    std::vector<ExpectedList> lists;
};

// Stretches so long that a list of 1 GiB holds only a few.
constexpr std::uint64_t Long = 300 * MiB;

} // namespace

TEST(ExtendedLayout, ListsEndAtTheLastPlaceThatKeepsThemWithinOneGibibyte) {
    // The first list, its legacy index of two entries included, exactly 1 GiB.
    const std::uint64_t toFillFirst = GiB - 2 * LegacyEntry - (MovieStart - 1024 + MiB);
    // A later list of two stretches, its headers included, exactly 1 GiB.
    const std::uint64_t toFillLater = GiB - (ExtensionHeaders - 8) - 100 * MiB;
    // clang-format off
    const ListCase cases[] = {
        {"stretches of 300 MiB, three to a list",
         Walk().Stretches(10, Long, 3), {{3, 0, false}, {6, 0, false}, {9, 0, false},
                                         {10, 0, false}}},
        {"a stretch longer than 1 GiB takes a list of its own",
         Walk().Stretch(100 * MiB).Stretch(GiB + GiB / 2).Stretch(100 * MiB),
         {{1, 0, false}, {2, 0, false}, {3, 0, false}}},
        {"the first list exactly 1 GiB",
         Walk().Stretch(MiB).Stretch(toFillFirst).Stretch(100 * MiB),
         {{2, 0, false}, {3, 0, false}}},
        {"the first list two bytes more",
         Walk().Stretch(MiB).Stretch(toFillFirst + 2).Stretch(100 * MiB),
         {{1, 0, false}, {2, 0, false}, {3, 0, false}}},
        {"the first list one legacy index entry more",
         Walk().Stretch(MiB).Stretch(toFillFirst, 2).Stretch(100 * MiB),
         {{1, 0, false}, {2, 0, false}, {3, 0, false}}},
        {"a later list exactly 1 GiB",
         Walk().Stretch(1000 * MiB).Stretch(100 * MiB).Stretch(toFillLater).Stretch(MiB),
         {{1, 0, false}, {3, 0, false}, {4, 0, false}}},
        {"a later list two bytes more",
         Walk().Stretch(1000 * MiB).Stretch(100 * MiB).Stretch(toFillLater + 2).Stretch(MiB),
         {{1, 0, false}, {2, 0, false}, {4, 0, false}}},
        // The tail's index chunks are new: a list may end at any of its frames, and the
        // next one then opens with an index chunk for the frames it goes on with.
        {"tail frames across three lists",
         Walk().Tail(8, Long), {{0, 3, false}, {0, 6, true}, {0, 8, true}}},
        {"stretches, then tail frames across lists",
         Walk().Stretches(2, Long).Tail(4, Long), {{2, 1, false}, {2, 4, true}}},
        // A list that ends where the tail starts leaves the tail's first index chunk in its
        // slot at the head of the next: nothing is inserted.
        {"a list ending at the tail's slot",
         Walk().Stretch(900 * MiB).Tail(2, Long), {{1, 0, false}, {1, 2, false}}},
    };
    // clang-format on
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExtendedLayout layout;
        ASSERT_TRUE(c.walk.Plan(layout));
        ExpectLaidOut(c.walk, layout, c.lists);
    }
}

// Index chunks keep their entries and move with their stretches: only where they lie
// changes, by what the lists before them added. A tail index chunk lists the tail frames
// of its own list.
TEST(ExtendedLayout, SuperIndexNamesEachIndexChunkWhereItsListPutsIt) {
    const Walk walk = Walk().Stretches(4, Long, 2).Tail(3, Long);
    ExtendedLayout layout;
    ASSERT_TRUE(walk.Plan(layout));
    ASSERT_EQ(layout.parts.size(), 3u);
    ASSERT_EQ(layout.superIndex.size(), 4u + 2u);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE("stretch " + std::to_string(k));
        const RiffPart& part = layout.parts[k < 3 ? 0 : 1];
        EXPECT_EQ(layout.superIndex[k].offset, walk.Slot(k) + part.shift);
        EXPECT_EQ(layout.superIndex[k].size, walk.segments[k].size);
        EXPECT_EQ(layout.superIndex[k].duration, 2u);
    }
    // The second list holds stretch 3 and two tail frames, the third the last tail frame
    // behind an index chunk of its own in front of it.
    EXPECT_EQ(layout.superIndex[4].offset, walk.Slot(4) + layout.parts[1].shift);
    EXPECT_EQ(layout.superIndex[4].duration, 2u);
    EXPECT_EQ(layout.superIndex[5].offset + walk.length,
              layout.parts[2].begin + layout.parts[2].shift);
    EXPECT_EQ(layout.superIndex[5].duration, 1u);
    for (const IndexEntry& entry : layout.superIndex)
        EXPECT_EQ(entry.size, walk.length);
}

// A list's size field holds 4 GiB - 1 at the most: a stretch of the recorder's that alone
// passes it cannot be laid out, nor more index chunks than the super index has room for.
TEST(ExtendedLayout, WhatNoLayoutHolds) {
    // What one list adds to its movie data: the headers of a later list, the legacy index
    // entry of the first list's one frame.
    const std::uint64_t mostLater = 0xFFFFFFFEu - (ExtensionHeaders - 8);
    const std::uint64_t mostFirst = 0xFFFFFFFEu - LegacyEntry - (MovieStart - 1024);
    const struct {
        const char* name;
        Walk walk;
        bool planned;
    } cases[] = {
        {"a later stretch as long as a list holds", Walk().Stretch(MiB).Stretch(mostLater), true},
        {"a later stretch two bytes more", Walk().Stretch(MiB).Stretch(mostLater + 2), false},
        {"a first stretch as long as the first list holds", Walk().Stretch(mostFirst).Stretch(MiB),
         true},
        {"a first stretch two bytes more", Walk().Stretch(mostFirst + 2).Stretch(MiB), false},
        {"a tail frame longer than a list holds", Walk().Stretch(MiB).Tail(2, 0xFFFFFF00u), false},
        // Index chunks of 1 KiB: a super index of as many has room for 62 entries.
        {"62 index chunks", Walk().Stretches(62, 4096), true},
        {"63 index chunks", Walk().Stretches(63, 4096), false},
        {"61 index chunks and the tail's", Walk().Stretches(61, 4096).Tail(5, 100), true},
        {"62 index chunks and the tail's", Walk().Stretches(62, 4096).Tail(5, 100), false},
        // Index chunks of 64 bytes list four frames each, and the super index names two.
        {"a tail two index chunks list", Walk(64).Tail(8, 100), true},
        {"a tail that needs a third", Walk(64).Tail(9, 100), false},
        {"index chunks too short for their own header", Walk(24).Stretches(2, 4096), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExtendedLayout layout;
        EXPECT_EQ(c.walk.Plan(layout), c.planned);
    }
}
