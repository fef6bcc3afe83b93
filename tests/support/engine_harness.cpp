#include "tests/support/engine_harness.h"

namespace test_support {

RepairOutcome RepairBytes(const Bytes& content, IClipMenderClient* client) {
    TempDir dir;
    WriteFileBytes(dir / "in.avi", content);
    RepairOutcome outcome{};
    outcome.systemError = 0xFFFFFFFF;
    outcome.result = RepairFile(dir / "in.avi", dir / "out.avi", outcome.systemError, client);
    outcome.outputExists = std::filesystem::exists(dir / "out.avi");
    if (outcome.outputExists)
        outcome.output = ReadFileBytes(dir / "out.avi");
    return outcome;
}

} // namespace test_support
