// Feeds arbitrary bytes through the engine the way RepairFile does: the input lives in a
// real file behind a descriptor, Analyse runs over the unbuffered stream adapter, and
// only a Repaired verdict leads to Write into a second real file.

#include "engine/avi_format/four_cc.h"
#include "engine/avi_format/little_endian.h"
#include "engine/clip_mender.h"
#include "engine/file_stream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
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

    std::uint64_t Size() const {
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            std::abort();
        return static_cast<std::uint64_t>(status.st_size);
    }
    std::uint32_t U32At(std::uint64_t position) const {
        std::uint8_t bytes[4] = {};
        if (::pread(fd, bytes, 4, static_cast<off_t>(position)) != 4)
            return 0;
        return AVIFormat::LoadLittleEndian<std::uint32_t>(bytes);
    }

    const int fd;
};

// Never cancels, so every input runs to its end; but a progress value outside 0..100 or
// going backwards within one stage breaks the contract the progress bars rely on.
class CheckingClient final : public IClipMenderClient {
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
    CFileIstreamAdapter inputStream(input.fd);

    CClipMender mender;
    CheckingClient client;
    std::uint32_t systemError = 0xFFFFFFFF;
    RepairResult result = mender.Analyse(inputStream, systemError, &client);
    CheckSystemError(result, systemError);
    if (result != RepairResult::Repaired)
        return 0;

    MemoryFile output("fuzz-output");
    CFileOstreamAdapter outputStream(output.fd);
    systemError = 0xFFFFFFFF;
    result = mender.Write(outputStream, systemError, &client);
    CheckSystemError(result, systemError);
    // The writer borrows the output stream, which goes first.
    mender.writer.reset();

    // Both files are whole and in memory: the writer only reads what the scan walked, so
    // neither side can fail.
    if (result == RepairResult::ErrorRead || result == RepairResult::ErrorSave) {
        std::fprintf(stderr, "write failed with result %d, system error %u\n",
                     static_cast<int>(result), systemError);
        std::abort();
    }
    if (result != RepairResult::Repaired)
        return 0;
    const std::uint64_t length = output.Size();
    // Another writer's file past one RIFF list keeps its lists: they follow one another,
    // the first "AVI ", the rest "AVIX", and end exactly where the file does.
    if (const auto& other = mender.found.otherWriter;
        other && other->SeveralLists()) {
        std::uint64_t at = 0;
        for (bool first = true; at + 12 <= length; first = false) {
            if (output.U32At(at) != AVIFormat::fourcc::Riff ||
                output.U32At(at + 8) != (first ? AVIFormat::fourcc::Avi : AVIFormat::fourcc::Avix))
                break;
            at += 8 + std::uint64_t{output.U32At(at + 4)};
        }
        if (at != length) {
            std::fprintf(stderr, "repaired file of %llu bytes: its RIFF lists end at %llu\n",
                         static_cast<unsigned long long>(length), static_cast<unsigned long long>(at));
            std::abort();
        }
        return 0;
    }
    // A finished file is one RIFF list whose size covers it exactly and which ends in the
    // legacy index of every collected frame.
    const std::uint64_t legacyIndex = 8 + 16 * std::uint64_t{mender.found.avi1Index.size()};
    if (output.U32At(0) != AVIFormat::fourcc::Riff ||
        std::uint64_t{output.U32At(4)} + 8 != length || length < legacyIndex ||
        output.U32At(length - legacyIndex) != AVIFormat::fourcc::Idx1) {
        std::fprintf(stderr, "repaired file of %llu bytes is not closed\n",
                     static_cast<unsigned long long>(length));
        std::abort();
    }
    return 0;
}
