#include "tests/faults/fault_walk.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"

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
            int walked = 0;
            for (int nth = 1;; ++nth) {
                TempDir dir;
                WriteFileBytes(dir / "in.avi", input);
                if (overOldCopy)
                    WriteFileBytes(dir / "out.avi", oldCopy);
                std::uint32_t error = 0xFFFFFFFF;
                RepairResult result;
                bool fired;
                {
                    ArmedFault armed(operation, nth, fault.errnoValue);
                    result = RepairFile(dir / "in.avi", dir / "out.avi", error, nullptr);
                    fired = platform::fault_injection::Fired();
                }
                if (!fired)
                    break;
                ++walked;
                const std::string where = std::string(OperationName(operation)) + " #" +
                                          std::to_string(nth) + " " + fault.name +
                                          (overOldCopy ? " over an old copy" : "");
                ASSERT_EQ(ReadFileBytes(dir / "in.avi"), input) << where;
                EXPECT_FALSE(std::filesystem::exists(dir / "out.avi.part")) << where;
                const bool outputExists = std::filesystem::exists(dir / "out.avi");
                if (result == RepairResult::Repaired) {
                    // Only a fault with no effect on the data may pass: the file is exact.
                    ASSERT_TRUE(outputExists) << where;
                    EXPECT_TRUE(ReadFileBytes(dir / "out.avi") == reference.output) << where;
                    EXPECT_EQ(error, 0u) << where;
                    continue;
                }
                EXPECT_EQ(error, code) << where;
                if (overOldCopy) {
                    ASSERT_TRUE(outputExists) << where;
                    EXPECT_EQ(ReadFileBytes(dir / "out.avi"), oldCopy) << where;
                    continue;
                }
                // Nothing unfinished ever takes the output's name.
                EXPECT_FALSE(outputExists) << where;
                EXPECT_TRUE(result == RepairResult::ErrorRead || result == RepairResult::ErrorSave)
                    << where;
                // A failed open of the output, or of its rename, is the output's failure.
                if ((operation == Operation::Open && nth == 2) || operation == Operation::Rename) {
                    EXPECT_EQ(result, RepairResult::ErrorSave) << where;
                }
            }
            EXPECT_GT(walked, 0) << OperationName(operation) << " " << fault.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, EngineFaultWalk,
                         testing::Values(Operation::Open, Operation::Read, Operation::Write,
                                         Operation::Seek, Operation::Close, Operation::Rename),
                         [](const auto& param) { return std::string(OperationName(param.param)); });
