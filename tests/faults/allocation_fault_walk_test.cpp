#include "tests/faults/failing_allocator.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"
#include "tests/support/walk_faults.h"

#include <gtest/gtest.h>

using namespace test_support;
using failing_allocator::ArmedAllocationFault;

namespace {

// Allocations Analyse makes over `input`: the same in every run over the same bytes.
std::uint64_t AnalysisAllocations(const Bytes& input) {
    TempDir dir;
    WriteFileBytes(dir / "in.avi", input);
    platform::File file = platform::File::OpenForReading(dir / "in.avi");
    CFileIstreamAdapter stream(file.Handle());
    CClipMender mender;
    std::uint32_t error = 0;
    ArmedAllocationFault counting(0);
    const RepairResult result = mender.Analyse(stream, error, nullptr);
    const std::uint64_t allocations = failing_allocator::Allocations();
    return result == RepairResult::Repaired ? allocations : 0;
}

// Notes how many allocations the repair had made when the analysis began: its first
// report comes before anything else of it. Allocates nothing itself.
class AnalysisStart final : public IClipMenderClient {
public:
    void ReportProgress(double) override {
        if (!started) {
            started = true;
            allocationsBefore = failing_allocator::Allocations();
        }
    }
    bool IsCancelRequested() override { return false; }

    bool started = false;
    std::uint64_t allocationsBefore = 0;
};

} // namespace

// Every allocation of a whole repair fails in turn, as on a machine that ran out of
// memory. Whichever it is, the repair ends in a result with error 8 (not enough memory)
// on the side that made the allocation: the unfinished output is made before the
// analysis, the analysis reads the input, the writer fills the output. What the copy
// beside the scan allocates for itself only ends that copy, and the writer copies the
// rest: the repair is then exact. Nothing escapes the engine, nothing unfinished is left
// under its own name, and nothing leaks (LeakSanitizer checks at the end of the program).
TEST(AllocationFaultWalk, EveryAllocationOfARepair) {
    const Bytes input = SmallCutOffRecording();
    const RepairOutcome reference = RepairBytes(input);
    ASSERT_EQ(reference.result, RepairResult::Repaired);
    const std::uint64_t analysis = AnalysisAllocations(input);
    ASSERT_GT(analysis, 0u);

    std::uint64_t readFailures = 0;
    bool writing = false;
    const int walked = WalkFaults("allocation", [&](int nth, bool& fired) {
        TempDir dir;
        const std::filesystem::path in = dir / "in.avi";
        const std::filesystem::path out = dir / "out.avi";
        WriteFileBytes(in, input);
        std::uint32_t error = 0xFFFFFFFF;
        AnalysisStart start;
        RepairResult result;
        {
            ArmedAllocationFault armed(static_cast<std::uint64_t>(nth));
            result = RepairFile(in, out, error, &start);
            fired = failing_allocator::Fired();
        }
        if (!fired)
            return;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.avi.part"));
        EXPECT_EQ(ReadFileBytes(in), input);
        if (result == RepairResult::Repaired) {
            EXPECT_TRUE(start.started) << "only the copy beside the scan may take a fault";
            EXPECT_EQ(error, 0u);
            EXPECT_TRUE(ReadFileBytes(out) == reference.output);
            return;
        }
        EXPECT_EQ(error, platform::error_code::NotEnoughMemory);
        if (!start.started || static_cast<std::uint64_t>(nth) <= start.allocationsBefore) {
            // Making the unfinished file: nothing of the output is left.
            EXPECT_EQ(result, RepairResult::ErrorSave);
            EXPECT_FALSE(std::filesystem::exists(out));
            return;
        }
        // The analysis, then the writer: once the writer fails, the analysis is behind it.
        if (result == RepairResult::ErrorRead) {
            ++readFailures;
            EXPECT_FALSE(writing) << "a read failure after the writer's";
            EXPECT_FALSE(std::filesystem::exists(out));
            return;
        }
        EXPECT_EQ(result, RepairResult::ErrorSave);
        writing = true;
        // Whatever the writer had begun is gone.
        EXPECT_FALSE(std::filesystem::exists(out));
    });
    EXPECT_GE(readFailures, analysis) << "every allocation of the analysis fails it";
    EXPECT_TRUE(writing) << "the writer allocates as well";
    EXPECT_GT(static_cast<std::uint64_t>(walked), analysis);
}
