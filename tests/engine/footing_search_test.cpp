// The search for firm ground behind damage: which chains of chunk headers it believes,
// and which it passes over as bytes that only look like headers.

#include "engine/avi_format/chunk_layout.h"
#include "engine/footing_search.h"
#include "tests/support/byte_writer.h"
#include "tests/support/engine_harness.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

using namespace AVIFormat;
using namespace test_support;

namespace {

constexpr std::uint64_t Nothing = std::numeric_limits<std::uint64_t>::max();

// What the search meets behind damage, chunk by chunk.
class Behind {
public:
    // Bytes that no chunk id starts with, as damage leaves them.
    Behind& Damage(std::size_t count) {
        w.bytes.insert(w.bytes.end(), count, 0xFF);
        return *this;
    }
    Behind& Chunk(std::string_view id, std::uint32_t size) {
        w.FourCC(id).U32(size).Zeros(PaddedSize(size));
        return *this;
    }
    // A chunk header and the first `held` bytes of its payload: the file ends there.
    Behind& CutChunk(std::string_view id, std::uint32_t size, std::size_t held) {
        w.FourCC(id).U32(size).Zeros(held);
        return *this;
    }
    // A header cut by the end of the file after `held` of its eight bytes.
    Behind& CutHeader(std::string_view id, std::size_t held) {
        Bytes header = ByteWriter().FourCC(id).U32(20).bytes;
        w.bytes.insert(w.bytes.end(), header.begin(),
                       header.begin() + static_cast<std::ptrdiff_t>(held));
        return *this;
    }
    // A standard index chunk of `length` bytes with a header of the kind given.
    Behind& IndexChunk(std::uint32_t length, std::uint8_t indexType, std::uint32_t entries) {
        ByteWriter chunk;
        chunk.FourCC("ix00").U32(length - 8);
        chunk.U16(2).U8(0).U8(indexType).U32(entries).FourCC("00dc").U64(0).U32(0);
        chunk.Zeros(length - chunk.Size());
        return Raw(chunk.bytes);
    }
    Behind& Raw(const Bytes& more) {
        w.Raw(more);
        return *this;
    }

    Bytes Data() const { return w.bytes; }

private:
    ByteWriter w;
};

Footing Find(const Bytes& input, FootingQuery query, const CRecordingIds& ids,
             IClipMenderClient* client = nullptr) {
    std::istringstream stream(std::string(input.begin(), input.end()));
    query.end = input.size();
    CScanProgress progress(client, input.size());
    return FindFooting(stream, query, ids, progress);
}

struct FootingCase {
    const char* name;
    Bytes input;
    SearchResult result;
    std::uint64_t position = 0;
    bool completeFrameSeen = false;
    std::uint32_t indexChunkLength = 0;
    std::uint64_t droppedFrom = Nothing;
    std::uint32_t largestFrame = 0;
    // An id the walk met before the damage, besides frames and index chunks.
    const char* noted = nullptr;
};

constexpr std::uint32_t Largest = 100;
// What a frame may claim behind frames of `Largest` bytes at the most.
constexpr std::uint32_t MostPlausible = 4 * Largest + 64 * 1024;

} // namespace

TEST(FootingSearch, BelievesOnlyChainsThatCheckOut) {
    using R = SearchResult;
    // clang-format off
    const FootingCase cases[] = {
        {.name = "three frames behind damage",
         .input = Behind().Damage(6).Chunk("00dc", 20).Chunk("00db", 20).Chunk("00dc", 20)
                      .Damage(40).Data(),
         .result = R::Found, .position = 6},
        {.name = "nothing but damage", .input = Behind().Damage(300).Data(), .result = R::NotFound},
        {.name = "two frames, then damage again",
         .input = Behind().Damage(6).Chunk("00dc", 20).Chunk("00dc", 20).Damage(40).Data(),
         .result = R::NotFound},
        {.name = "one frame that ends where the file does",
         .input = Behind().Damage(6).Chunk("00dc", 20).Data(), .result = R::Found, .position = 6},
        {.name = "a frame with its pad byte and one more, ending where the file does",
         .input = Behind().Damage(6).Chunk("00dc", 21).Chunk("00db", 20).Data(),
         .result = R::Found, .position = 6},
        {.name = "two frames, the third cut inside its payload",
         .input = Behind().Damage(6).Chunk("00dc", 20).Chunk("00dc", 20).CutChunk("00dc", 20, 10)
                      .Data(),
         .result = R::Found, .position = 6},
        {.name = "two frames, the third cut inside its header",
         .input = Behind().Damage(6).Chunk("00dc", 20).Chunk("00dc", 20).CutHeader("00dc", 5)
                      .Data(),
         .result = R::Found, .position = 6},
        {.name = "a frame, the second claiming more than is left",
         .input = Behind().Damage(6).Chunk("00dc", 20).CutChunk("00dc", 5000, 10).Data(),
         .result = R::NotFound},
        {.name = "a frame, the second cut inside its header",
         .input = Behind().Damage(6).Chunk("00dc", 20).CutHeader("00dc", 5).Data(),
         .result = R::NotFound},
        {.name = "an intact index chunk, damage behind it",
         .input = Behind().Damage(6).IndexChunk(64, IndexOfChunks, 2).Damage(40).Data(),
         .result = R::Found, .position = 6, .indexChunkLength = 64},
        {.name = "an index chunk whose header says it indexes indexes",
         .input = Behind().Damage(6).IndexChunk(64, IndexOfIndexes, 2).Damage(40).Data(),
         .result = R::NotFound, .indexChunkLength = 64},
        {.name = "an index chunk claiming more entries than it has room for",
         .input = Behind().Damage(6).IndexChunk(64, IndexOfChunks, 5).Damage(40).Data(),
         .result = R::NotFound, .indexChunkLength = 64},
        {.name = "an index chunk of another length than the recording's",
         .input = Behind().Damage(6).IndexChunk(64, IndexOfChunks, 2).Chunk("00dc", 20)
                      .Chunk("00dc", 20).Damage(40).Data(),
         .result = R::NotFound, .indexChunkLength = 128},
        {.name = "an index chunk before any was met counts as a header like others",
         .input = Behind().Damage(6).IndexChunk(64, IndexOfChunks, 2).Chunk("00dc", 20)
                      .Chunk("00dc", 20).Damage(40).Data(),
         .result = R::Found, .position = 6},
        {.name = "chunks of an id the recording never used",
         .input = Behind().Damage(6).Chunk("01wb", 20).Chunk("01wb", 20).Chunk("01wb", 20)
                      .Damage(40).Data(),
         .result = R::NotFound},
        {.name = "chunks of an id the walk met before the damage",
         .input = Behind().Damage(6).Chunk("01wb", 20).Chunk("01wb", 20).Chunk("01wb", 20)
                      .Damage(40).Data(),
         .result = R::Found, .position = 6, .noted = "01wb"},
        {.name = "frames as large as the recording's may be",
         .input = Behind().Damage(6).Chunk("00dc", MostPlausible).Chunk("00dc", MostPlausible)
                      .Chunk("00dc", MostPlausible).Damage(40).Data(),
         .result = R::Found, .position = 6, .largestFrame = Largest},
        {.name = "frames larger than the recording's may be",
         .input = Behind().Damage(6).Chunk("00dc", MostPlausible + 2)
                      .Chunk("00dc", MostPlausible + 2).Chunk("00dc", MostPlausible + 2)
                      .Damage(40).Data(),
         .result = R::NotFound, .largestFrame = Largest},
        // No footing: a frame followed by something like a header is data a cut drops.
        {.name = "a frame behind where the data is dropped",
         .input = Behind().Damage(6).Chunk("00dc", 20).Chunk("JUNK", 20).Damage(40).Data(),
         .result = R::NotFound, .completeFrameSeen = true, .droppedFrom = 6},
        {.name = "a frame in front of where the data is dropped",
         .input = Behind().Damage(6).Chunk("00dc", 20).Chunk("JUNK", 20).Damage(40).Data(),
         .result = R::NotFound, .completeFrameSeen = false, .droppedFrom = 8},
        {.name = "a frame followed by damage",
         .input = Behind().Damage(6).Chunk("00dc", 20).Damage(40).Data(),
         .result = R::NotFound, .completeFrameSeen = false, .droppedFrom = 0},
    };
    // clang-format on
    for (const FootingCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingIds ids;
        if (c.noted != nullptr)
            ids.Note(MakeFourCC(c.noted[0], c.noted[1], c.noted[2], c.noted[3]));
        FootingQuery query;
        query.droppedFrom = c.droppedFrom;
        query.indexChunkLength = c.indexChunkLength;
        query.smallestFrame = c.largestFrame == 0 ? 0 : 20;
        query.largestFrame = c.largestFrame;
        const Footing footing = Find(c.input, query, ids);
        EXPECT_EQ(footing.result, c.result);
        EXPECT_EQ(footing.position, c.position);
        EXPECT_EQ(footing.completeFrameSeen, c.completeFrameSeen);
    }
}

// Candidates lie at even distances from where the search starts: chunks start at even
// positions, so a chain at an odd distance is bytes of a payload.
TEST(FootingSearch, LooksOnlyAtEvenDistancesFromItsStart) {
    const Bytes input =
        Behind().Damage(7).Chunk("00dc", 20).Chunk("00dc", 20).Chunk("00dc", 20).Damage(40).Data();
    const CRecordingIds ids;
    for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{1}}) {
        SCOPED_TRACE(from);
        FootingQuery query;
        query.from = from;
        query.droppedFrom = Nothing;
        const Footing footing = Find(input, query, ids);
        EXPECT_EQ(footing.result, from == 1 ? SearchResult::Found : SearchResult::NotFound);
        EXPECT_EQ(footing.position, from == 1 ? 7u : 0u);
    }
}

// A long search reports its progress once a MiB searched and stops when the client asks;
// a footing behind the place where it stopped is not looked for.
TEST(FootingSearch, ReportsProgressAndStopsWhenTheClientAsks) {
    constexpr std::size_t MiB = 1 << 20;
    const Bytes input =
        Behind().Damage(3 * MiB).Chunk("00dc", 20).Chunk("00dc", 20).Chunk("00dc", 20).Data();
    const CRecordingIds ids;
    FootingQuery query;
    query.droppedFrom = Nothing;

    RecordingClient through;
    const Footing found = Find(input, query, ids, &through);
    EXPECT_EQ(found.result, SearchResult::Found);
    EXPECT_EQ(found.position, 3 * MiB);
    ASSERT_GE(through.reports.size(), 2u);
    EXPECT_LE(through.reports.size(), 3u) << "once a MiB, not once a block";
    EXPECT_TRUE(std::is_sorted(through.reports.begin(), through.reports.end()));
    EXPECT_GT(through.reports.front(), 0.0);
    EXPECT_LT(through.reports.back(), 50.0) << "the search is the scan's half of the progress";

    RecordingClient cancelling(1);
    const Footing cancelled = Find(input, query, ids, &cancelling);
    EXPECT_EQ(cancelled.result, SearchResult::Cancelled);
    EXPECT_EQ(cancelled.position, 0u);
    EXPECT_EQ(cancelling.events, "rp") << "it stops at the first poll that asks";
}

// Past damage, an id counts only where the recording is known to use it: frames of its own
// video stream and numbered index chunks always, anything else once the walk met it.
TEST(RecordingIds, KnowOnlyWhatTheRecordingUses) {
    CRecordingIds ids;
    ids.Note(MakeFourCC("01wb"));
    const struct {
        const char* id;
        bool known;
    } cases[] = {
        {"00dc", true},  {"00db", true},  {"ix00", true},  {"ix01", true},  {"01wb", true},
        {"01dc", false}, {"ixab", false}, {"JUNK", false}, {"02wb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ids.Knows(MakeFourCC(c.id[0], c.id[1], c.id[2], c.id[3])), c.known);
    }
}

// A recording of many streams is walked as well; only the ids met after the first 32
// do not count past damage.
TEST(RecordingIds, KeepTheFirstThirtyTwoMet) {
    CRecordingIds ids;
    const auto id = [](int n) {
        return MakeFourCC('w', 'b', static_cast<char>('0' + n / 10),
                          static_cast<char>('0' + n % 10));
    };
    for (int n = 0; n < 40; ++n)
        ids.Note(id(n));
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ids.Knows(id(n)), n < 32);
    }
}
