#include "tests/support/engine_harness.h"

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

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

int ScanPolls(const RecordingClient& client) {
    int polls = 0;
    for (std::size_t e = 0, report = 0; e < client.events.size(); ++e) {
        if (client.events[e] == 'p')
            ++polls;
        else if (client.reports[report++] > 50.0)
            break;
    }
    return polls;
}

RepairResult RepairWithFileSizeLimit(const std::filesystem::path& input,
                                     const std::filesystem::path& output, std::uint64_t limit,
                                     std::uint32_t& systemError) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        throw std::runtime_error("getrlimit failed");
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0)
        throw std::runtime_error("setrlimit failed");
    const RepairResult result = RepairFile(input, output, systemError, nullptr);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    return result;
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
