#pragma once

#include "engine/clip_mender.h"
#include "engine/file_stream.h"
#include "platform/file_io.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Records what the engine reports and answers the polls: true at poll number
// `cancelAtPoll` (1-based), false otherwise.
class RecordingClient : public IClipMenderClient {
public:
    explicit RecordingClient(int cancelAt = 0) : cancelAtPoll(cancelAt) {}
    // Tests derive their own clients from this one.
    virtual ~RecordingClient() = default;
    void ReportProgress(double percent) override {
        reports.push_back(percent);
        events.push_back('r');
    }
    bool IsCancelRequested() override {
        events.push_back('p');
        return ++polls == cancelAtPoll;
    }

    std::vector<double> reports;
    std::string events; // 'r' per report, 'p' per poll, in call order
    int polls = 0;
    int cancelAtPoll;
};

// An input file on disk, opened as the repair job opens it, with the engine object.
struct AnalysedInput {
    explicit AnalysedInput(const Bytes& content, IClipMenderClient* client = nullptr) {
        WriteFileBytes(path, content);
        file = platform::File::OpenForReading(path);
        stream.Buffer().SetHandle(file.Handle());
        result = mender.Analyse(stream, systemError, client);
    }

    TempDir dir;
    std::filesystem::path path = dir / "input.avi";
    platform::File file;
    CFileIstreamAdapter stream;
    CClipMender mender;
    std::uint32_t systemError = 0xFFFFFFFF;
    RepairResult result;
};

// Repairs `content` through RepairFile and keeps the output.
struct RepairOutcome {
    RepairResult result;
    std::uint32_t systemError;
    bool outputExists;
    Bytes output;
};
RepairOutcome RepairBytes(const Bytes& content, IClipMenderClient* client = nullptr);

// The polls a repair that `client` watched made before the writer's first report past 50 %:
// those of the scan.
int ScanPolls(const RecordingClient& client);

// Repairs `input` into `output` with no file allowed to grow past `limit` bytes, as if the
// disk were full there.
RepairResult RepairWithFileSizeLimit(const std::filesystem::path& input,
                                     const std::filesystem::path& output, std::uint64_t limit,
                                     std::uint32_t& systemError);

// What the writer itself leaves in its output when it stops, whatever the repair job then
// does with the file: Analyse and Write on `content`, the output a plain file. Nothing is
// written when the analysis does not return Repaired.
RepairOutcome WriteBytes(const Bytes& content, IClipMenderClient* client = nullptr);

// `frames` frames of `frameSize` bytes in `layout`, as the recorder leaves them when it
// closes the file properly: its list sizes, super index and legacy index written, as the
// repair writes them. What a repair finds intact.
Bytes IntactRecording(std::size_t frames, std::uint32_t frameSize,
                      const RecordingLayout& layout = {});

} // namespace test_support
