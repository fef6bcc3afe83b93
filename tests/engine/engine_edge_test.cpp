#include "engine/avi_format/avi_exception.h"
#include "engine/avi_format/chunk_writer.h"
#include "engine/engine_edge.h"
#include "platform/last_error.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

using namespace AVIFormat;
namespace code = platform::error_code;

// Whatever a stage throws leaves the engine as a result and a system error, on the side
// of the repair where it happened; what a stage returns passes unchanged.
TEST(EngineEdge, EveryFailureLeavesAsAResult) {
    const struct {
        const char* name;
        RepairResult outOfMemory;
        std::function<RepairResult()> stage;
        RepairResult result;
        std::uint32_t systemError;
    } cases[] = {
        {"a stage's own result", RepairResult::ErrorRead, [] { return RepairResult::Cancelled; },
         RepairResult::Cancelled, 0xFFFFFFFFu},
        {"a failed read", RepairResult::ErrorSave,
         []() -> RepairResult { throw CException(ReadFault, 10, code::IoDevice); },
         RepairResult::ErrorRead, code::IoDevice},
        {"a read into the end", RepairResult::ErrorSave,
         []() -> RepairResult { throw CException(EndOfFile, 10, code::HandleEof); },
         RepairResult::ErrorRead, code::HandleEof},
        {"a failed write", RepairResult::ErrorRead,
         []() -> RepairResult { throw CException(WriteFault, 10, code::DiskFull); },
         RepairResult::ErrorSave, code::DiskFull},
        {"memory, reading", RepairResult::ErrorRead,
         []() -> RepairResult { throw std::bad_alloc(); }, RepairResult::ErrorRead,
         code::NotEnoughMemory},
        {"memory, writing", RepairResult::ErrorSave,
         []() -> RepairResult { throw std::bad_alloc(); }, RepairResult::ErrorSave,
         code::NotEnoughMemory},
        {"a size past its 32-bit field", RepairResult::ErrorSave,
         [] {
             Checked32(std::uint64_t{1} << 32);
             return RepairResult::Repaired;
         },
         RepairResult::InvalidFormat, code::InvalidData},
        {"a count past what a container holds", RepairResult::ErrorSave,
         [] {
             std::vector<std::uint64_t> entries;
             entries.reserve(entries.max_size() + 1);
             return RepairResult::Repaired;
         },
         RepairResult::InvalidFormat, code::InvalidData},
        {"a system error", RepairResult::ErrorRead,
         []() -> RepairResult { throw std::system_error(ENOSPC, std::generic_category()); },
         RepairResult::ErrorSave, code::DiskFull},
        {"anything else", RepairResult::ErrorRead,
         []() -> RepairResult { throw std::out_of_range("no such entry"); },
         RepairResult::ErrorSave, code::InternalError},
    };
    for (const auto& c : cases) {
        std::uint32_t systemError = 0xFFFFFFFFu;
        EXPECT_EQ(RunAtEdge(c.outOfMemory, systemError, c.stage), c.result) << c.name;
        EXPECT_EQ(systemError, c.systemError) << c.name;
    }
}
