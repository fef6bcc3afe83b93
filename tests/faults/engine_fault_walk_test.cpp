#include "tests/faults/fault_walk.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"
#include "tests/support/walk_faults.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

Bytes CutRecording() {
    RecordingLayout layout;
    layout.indexChunkLength = 128;
    layout.framesPerIndexChunk = 4;
    RecordingBuilder builder(layout);
    builder.AddFrames(10, 3000);
    return builder.CutAt(builder.Data().size() - 100);
}

} // namespace

// Every read, write, seek, open, close and rename of a whole repair fails in turn, with
// each fault a disk can give, once with no file at the output name and once over an old
// copy. Whatever fails, the input stays as it was, the result names the side that
// failed with the fault's code, no unfinished file is left behind under its own name, an
// old copy is either intact or replaced by the exact repair, and a new output is either
// exact or visibly unfinished.
class EngineFaultWalk : public testing::TestWithParam<Operation> {};

TEST_P(EngineFaultWalk, EveryCallOfARepair) {
    const Bytes input = CutRecording();
    const Bytes oldCopy{'o', 'l', 'd'};
    const RepairOutcome reference = RepairBytes(input);
    ASSERT_EQ(reference.result, RepairResult::Repaired);
    const Operation operation = GetParam();
    for (const bool overOldCopy : {false, true}) {
        for (const InjectedFault& fault : injectedFaults) {
            const std::uint32_t code = platform::SystemErrorFromErrno(fault.errnoValue);
            const std::string what = std::string(OperationName(operation)) + " " + fault.name +
                                     (overOldCopy ? " over an old copy" : "");
            WalkFaults(what, [&](int nth, bool& fired) {
                TempDir dir;
                WriteFileBytes(dir / "in.avi", input);
                if (overOldCopy)
                    WriteFileBytes(dir / "out.avi", oldCopy);
                std::uint32_t error = 0xFFFFFFFF;
                RepairResult result;
                {
                    ArmedFault armed(operation, nth, fault.errnoValue);
                    result = RepairFile(dir / "in.avi", dir / "out.avi", error, nullptr);
                    fired = platform::fault_injection::Fired();
                }
                if (!fired)
                    return;
                ASSERT_EQ(ReadFileBytes(dir / "in.avi"), input);
                EXPECT_FALSE(std::filesystem::exists(dir / "out.avi.part"));
                const bool outputExists = std::filesystem::exists(dir / "out.avi");
                if (result == RepairResult::Repaired) {
                    // Only a fault with no effect on the data may pass: the file is exact.
                    ASSERT_TRUE(outputExists);
                    EXPECT_TRUE(ReadFileBytes(dir / "out.avi") == reference.output);
                    EXPECT_EQ(error, 0u);
                    return;
                }
                EXPECT_EQ(error, code);
                if (overOldCopy) {
                    ASSERT_TRUE(outputExists);
                    EXPECT_EQ(ReadFileBytes(dir / "out.avi"), oldCopy);
                    return;
                }
                // Nothing unfinished ever takes the output's name.
                EXPECT_FALSE(outputExists);
                EXPECT_TRUE(result == RepairResult::ErrorRead || result == RepairResult::ErrorSave);
                // A failed open of the output, or of its rename, is the output's failure.
                if ((operation == Operation::Open && nth == 2) || operation == Operation::Rename) {
                    EXPECT_EQ(result, RepairResult::ErrorSave);
                }
            });
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, EngineFaultWalk,
                         testing::Values(Operation::Open, Operation::Read, Operation::Write,
                                         Operation::Seek, Operation::Close, Operation::Rename),
                         [](const auto& param) { return std::string(OperationName(param.param)); });
