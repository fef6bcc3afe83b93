// Feeds arbitrary bytes through the engine the way RepairFile does: the input lives in a
// real file behind a descriptor, Analyse runs over the unbuffered stream adapter, and
// only a Repaired verdict leads to Write into a second real file.

#include "engine/clip_mender.h"
#include "engine/file_stream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// memfd keeps the run off the disk while still going through read, write and lseek.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd(::memfd_create(name, MFD_CLOEXEC)) {
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
    }
    ~MemoryFile() { ::close(fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void Fill(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size);
            if (written <= 0) {
                std::perror("write");
                std::abort();
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        ::lseek(fd, 0, SEEK_SET);
    }

    const int fd;
};

// Never cancels, so every input runs to its end; but a progress value outside 0..100 or
// going backwards within one stage breaks the contract the progress bars rely on.
class CheckingClient : public IClipMenderClient {
public:
    void ReportProgress(double percent) override {
        if (!std::isfinite(percent) || percent < 0.0 || percent > 100.0 || percent < last) {
            std::fprintf(stderr, "progress %f after %f\n", percent, last);
            std::abort();
        }
        last = percent;
    }
    bool IsCancelRequested() override { return false; }

    double last = 0.0;
};

void CheckSystemError(RepairResult result, std::uint32_t systemError) {
    const bool clean = result == RepairResult::Repaired || result == RepairResult::Cancelled;
    const bool judged =
        result == RepairResult::InputSeemsIntact || result == RepairResult::InvalidFormat;
    if ((clean && systemError != 0) || (judged && systemError != 13)) {
        std::fprintf(stderr, "result %d with system error %u\n", static_cast<int>(result),
                     systemError);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFile input("fuzz-input");
    input.Fill(data, size);
    CWindowsFileIstreamAdapter inputStream(input.fd);

    CClipMender mender;
    CheckingClient client;
    std::uint32_t systemError = 0xFFFFFFFF;
    RepairResult result = mender.Analyse(inputStream, systemError, &client);
    CheckSystemError(result, systemError);
    if (result != RepairResult::Repaired)
        return 0;

    MemoryFile output("fuzz-output");
    CWindowsFileOstreamAdapter outputStream(output.fd);
    systemError = 0xFFFFFFFF;
    result = mender.Write(inputStream, outputStream, systemError, &client);
    CheckSystemError(result, systemError);
    // The writer borrows the output stream, which goes first.
    mender.writer.reset();
    return 0;
}
