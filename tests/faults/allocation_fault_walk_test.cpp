#include "tests/faults/failing_allocator.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"

#include <gtest/gtest.h>

using namespace test_support;
using failing_allocator::ArmedAllocationFault;

namespace {

// Allocations Analyse makes over `input`: the same in every run over the same bytes.
std::uint64_t AnalysisAllocations(const Bytes& input) {
    TempDir dir;
    WriteFileBytes(dir / "in.avi", input);
    platform::File file = platform::File::OpenForReading(dir / "in.avi");
    CWindowsFileIstreamAdapter stream(file.Handle());
    CClipMender mender;
    std::uint32_t error = 0;
    ArmedAllocationFault counting(0);
    const RepairResult result = mender.Analyse(stream, error, nullptr);
    const std::uint64_t allocations = failing_allocator::Allocations();
    return result == RepairResult::Repaired ? allocations : 0;
}

} // namespace

// Every allocation of a whole repair fails in turn, as on a machine that ran out of
// memory. Whichever it is, the repair ends in a result with error 8 (not enough memory)
// on the side that made the allocation: the analysis reads the input, the writer fills
// the output. Nothing escapes the engine, and nothing leaks (LeakSanitizer checks at the
// end of the program).
TEST(AllocationFaultWalk, EveryAllocationOfARepair) {
    const Bytes input = SmallCutOffRecording();
    const RepairOutcome reference = RepairBytes(input);
    ASSERT_EQ(reference.result, RepairResult::Repaired);
    const std::uint64_t analysis = AnalysisAllocations(input);
    ASSERT_GT(analysis, 0u);

    std::uint64_t walked = 0;
    for (std::uint64_t nth = 1;; ++nth) {
        TempDir dir;
        const std::filesystem::path in = dir / "in.avi";
        const std::filesystem::path out = dir / "out.avi";
        WriteFileBytes(in, input);
        std::uint32_t error = 0xFFFFFFFF;
        RepairResult result;
        bool fired;
        {
            ArmedAllocationFault armed(nth);
            result = RepairFile(in, out, error, nullptr);
            fired = failing_allocator::Fired();
        }
        if (!fired)
            break;
        ++walked;
        SCOPED_TRACE("allocation #" + std::to_string(nth));
        const bool reading = nth <= analysis;
        EXPECT_EQ(result, reading ? RepairResult::ErrorRead : RepairResult::ErrorSave);
        EXPECT_EQ(error, platform::error_code::NotEnoughMemory);
        // The output exists only when the writer had begun it, and then unfinished.
        if (reading || !std::filesystem::exists(out)) {
            EXPECT_FALSE(std::filesystem::exists(out));
        } else if (const Bytes begun = ReadFileBytes(out); begun.size() >= 8) {
            EXPECT_EQ(LoadU32(begun, 4), 0u);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "out.avi.part"));
        EXPECT_EQ(ReadFileBytes(in), input);
    }
    EXPECT_GT(walked, analysis) << "the writer allocates as well";
}
