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

// Every read, write, seek and open of a whole repair fails in turn, with each fault a
// disk can give. Whatever fails, the input stays as it was, the result names the side
// that failed with the fault's code, and an output is either complete and exact or
// visibly unfinished.
class EngineFaultWalk : public testing::TestWithParam<Operation> {};

TEST_P(EngineFaultWalk, EveryCallOfARepair) {
    const Bytes input = CutRecording();
    const RepairOutcome reference = RepairBytes(input);
    ASSERT_EQ(reference.result, RepairResult::Repaired);
    const Operation operation = GetParam();
    {
        for (const InjectedFault& fault : injectedFaults) {
            const std::uint32_t code = platform::SystemErrorFromErrno(fault.errnoValue);
            int walked = 0;
            for (int nth = 1;; ++nth) {
                TempDir dir;
                WriteFileBytes(dir / "in.avi", input);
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
                                          std::to_string(nth) + " " + fault.name;
                ASSERT_EQ(ReadFileBytes(dir / "in.avi"), input) << where;
                const bool outputExists = std::filesystem::exists(dir / "out.avi");
                if (result == RepairResult::Repaired) {
                    // Only a fault with no effect on the data may pass: the file is exact.
                    ASSERT_TRUE(outputExists) << where;
                    EXPECT_TRUE(ReadFileBytes(dir / "out.avi") == reference.output) << where;
                    EXPECT_EQ(error, 0u) << where;
                    continue;
                }
                EXPECT_EQ(error, code) << where;
                if (!outputExists) {
                    // Without an output, either the input failed or the output could not be made.
                    const bool outputOpen = operation == Operation::Open && nth == 2;
                    EXPECT_EQ(result,
                              outputOpen ? RepairResult::ErrorSave : RepairResult::ErrorRead)
                        << where;
                    continue;
                }
                EXPECT_TRUE(result == RepairResult::ErrorRead || result == RepairResult::ErrorSave)
                    << where;
                const Bytes output = ReadFileBytes(dir / "out.avi");
                if (output.size() >= 8) {
                    EXPECT_EQ(LoadU32(output, 4), 0u)
                        << where << ": an unfinished file keeps RIFF size 0";
                }
            }
            EXPECT_GT(walked, 0) << OperationName(operation) << " " << fault.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, EngineFaultWalk,
                         testing::Values(Operation::Open, Operation::Read, Operation::Write,
                                         Operation::Seek),
                         [](const auto& param) { return std::string(OperationName(param.param)); });
