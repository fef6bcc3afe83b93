// Counts and sizes that their own chunk cannot hold, in files large enough to hold what
// they claim. Each was once honoured and took memory out of all proportion to the file;
// many small index chunks, each claiming the rest of the file, took memory that grew with
// the square of its size. The peak resident size of the program must now stay within a
// few MiB of what a small repair takes. The large files are sparse: only their headers
// are written.

#include "tests/cli/hostile/hostile_run.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

constexpr std::uint64_t MiB = 1 << 20;

// Room above a small repair's peak for what the allocator keeps around.
constexpr std::uint64_t Headroom = 32 * MiB;

std::uint64_t MemoryCeiling(const HostileRun& run) {
    const LimitedResult small = run.Run({run.Add("small.avi", Repairable().Data())});
    EXPECT_EQ(small.exitStatus, 0) << small.err;
    return small.peakResidentBytes + Headroom;
}

} // namespace

TEST(CliHostile, ClaimsBeyondTheirOwnChunkAreRefusedWithinAMemoryCeiling) {
    HostileRun run;
    const std::uint64_t ceiling = MemoryCeiling(run);

    RecordingBuilder indexed = Repairable();
    Bytes manyEntries = indexed.Data();
    PatchU32(manyEntries, indexed.IndexChunkPositions().at(0) + 8 + 4, 1u << 22);
    Bytes manyColours = Repairable().Data();
    PatchU32(manyColours, Find(manyColours, "strf") + 8 + 32, 1u << 25);
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"a colour table of 128 MiB behind a bare bitmap header, in 160 MiB",
         run.AddSparse("colours.avi", manyColours, 160 * MiB)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LimitedResult result = ExpectTurnedDown(run, c.file, Invalid);
        EXPECT_LE(result.peakResidentBytes, ceiling);
    }
    // Index chunks that claim more than they hold are damage: the frames around them are
    // kept, and their claims cost nothing.
    const std::string rest = run.Add("rest.avi", IndexChunksEachClaimingTheRest(64 << 10));
    const LimitedResult restResult = run.Run({rest});
    EXPECT_TRUE(std::filesystem::exists(run.Output("rest"))) << restResult.err;
    EXPECT_LE(restResult.peakResidentBytes, ceiling);
    const std::string entries = run.AddSparse("entries.avi", manyEntries, 48 * MiB);
    const LimitedResult result = run.Run({entries});
    EXPECT_EQ(result.out,
              OutputLines({entries, "Recovered 7 frame(s) past damage; none was lost.", Finished}))
        << result.err;
    EXPECT_LE(result.peakResidentBytes, ceiling);
}

// A recorder that preallocates its file and stops leaves a run of zeros behind the data
// it wrote. Zeros are no chunks: they are damage that nothing follows, which the search
// behind it passes in blocks, in the memory a small repair takes, and the repair is that
// of the recording alone.
TEST(CliHostile, RecordingWithALongZeroTailIsRepairedWithinAMemoryCeiling) {
    HostileRun run;
    const std::uint64_t ceiling = MemoryCeiling(run);
    const RecordingBuilder builder = Repairable();
    const std::uint64_t size = builder.Data().size() + 64 * MiB;
    const std::string file = run.AddSparse("tail.avi", builder.Data(), size);
    const LimitedResult result = run.Run({file});
    EXPECT_EQ(result.out, OutputLines({file, Finished})) << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_LE(result.peakResidentBytes, ceiling);
    ASSERT_TRUE(std::filesystem::exists(run.Output("tail")));
    EXPECT_EQ(ReadFileBytes(run.Output("tail")), ReadFileBytes(run.Output("small")));
}
