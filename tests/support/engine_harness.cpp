#include "tests/support/engine_harness.h"

#include <stdexcept>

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

RepairOutcome WriteBytes(const Bytes& content, IClipMenderClient* client) {
    AnalysedInput in(content, client);
    RepairOutcome outcome{in.result, in.systemError, false, {}};
    if (in.result != RepairResult::Repaired)
        return outcome;
    const std::filesystem::path out = in.dir / "out.avi";
    platform::File output = platform::File::CreateForWriting(out);
    {
        CFileOstreamAdapter stream(output.Handle());
        outcome.result = in.mender.Write(stream, outcome.systemError, client);
        in.mender.writer.reset();
    }
    output.Close();
    outcome.outputExists = true;
    outcome.output = ReadFileBytes(out);
    return outcome;
}

Bytes IntactRecording(std::size_t frames, std::uint32_t frameSize, const RecordingLayout& layout) {
    RecordingBuilder recording(layout);
    recording.AddFrames(frames, frameSize);
    const RepairOutcome closed = WriteBytes(recording.Data());
    if (closed.result != RepairResult::Repaired)
        throw std::runtime_error("the recording to close cannot be repaired");
    return closed.output;
}

} // namespace test_support
