#include "bench/ffmpeg_recording.h"

#include "bench/child_programs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// How far past the target ffmpeg may write before -fs stops it: enough for the chunk the
// cut falls in and a few more, whatever the picture size.
constexpr std::uint64_t Overshoot = 1u << 20;
// Where the cut falls inside its chunk: past the header, into the payload.
constexpr std::uint32_t CutInto = 16;

std::string FourCC(const unsigned char* bytes) {
    return std::string(reinterpret_cast<const char*>(bytes), 4);
}

std::uint32_t LittleEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// A stream's chunk is named by its two-digit stream number; ix##, idx1 and JUNK are not.
bool IsStreamChunk(const std::string& id) {
    return id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9';
}

// Calls `visit` with the offset and declared size of every stream chunk that begins in
// the file, in file order, reading only the headers. A list the cut left open declares a
// size past the end of the file; it is walked up to the end.
class ChunkWalker {
public:
    using Visit = std::function<void(std::uint64_t offset, std::uint32_t size)>;

    ChunkWalker(const fs::path& file, Visit visit) : visit_(std::move(visit)) {
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + file.string());
        fileSize_ = fs::file_size(file);
    }
    ~ChunkWalker() { ::close(fd_); }
    ChunkWalker(const ChunkWalker&) = delete;
    ChunkWalker& operator=(const ChunkWalker&) = delete;

    void Walk() { WalkList(0, fileSize_); }

private:
    void WalkList(std::uint64_t offset, std::uint64_t end) {
        unsigned char header[12];
        while (offset + 8 <= end) {
            const ssize_t got = ::pread(fd_, header, sizeof header, static_cast<off_t>(offset));
            if (got < 8)
                throw std::runtime_error("cannot read the chunk header at " +
                                         std::to_string(offset));
            const std::string id = FourCC(header);
            const std::uint32_t size = LittleEndian32(header + 4);
            const std::uint64_t bodyEnd = std::min(offset + 8 + size, fileSize_);
            if ((id == "RIFF" || id == "LIST") && got == 12) {
                const std::string type = FourCC(header + 8);
                // The movie data is in the movi lists of "AVI " and "AVIX", some writers
                // grouping chunks in "rec " lists; hdrl, INFO and odml hold no chunks.
                if (type == "AVI " || type == "AVIX" || type == "movi" || type == "rec ")
                    WalkList(offset + 12, bodyEnd);
            } else if (IsStreamChunk(id)) {
                visit_(offset, size);
            }
            offset += 8 + std::uint64_t{size} + (size & 1);
        }
    }

    Visit visit_;
    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
};

// ffmpeg's messages go to a log beside the file, which is removed again; only its first
// line is kept, for the error.
void RunFfmpeg(const std::vector<std::string>& arguments, const fs::path& log) {
    if (!ProgramExists("ffmpeg"))
        throw std::runtime_error("--ffmpeg-layout needs ffmpeg, and there is none on PATH");
    const pid_t pid = StartProgram(arguments, log);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    const std::string message = FirstLine(log);
    std::error_code ignored;
    fs::remove(log, ignored);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed writing the recording: " + message);
}

} // namespace

FfmpegPicture FfmpegPictureFor(std::uint32_t frameSize) {
    FfmpegPicture picture;
    const double rowBytes = picture.width * 3.0;
    const auto halfHeight = static_cast<std::uint32_t>(std::lround(frameSize / rowBytes / 2.0));
    picture.height = std::max<std::uint32_t>(halfHeight, 1) * 2;
    return picture;
}

GeneratedRecording WriteFfmpegRecording(const fs::path& file, std::uint64_t targetSize,
                                        std::uint32_t frameSize) {
    const FfmpegPicture picture = FfmpegPictureFor(frameSize);
    const std::string size = std::to_string(picture.width) + "x" + std::to_string(picture.height);
    // Raw pictures: ffmpeg writes them as fast as the disk takes them, where an encoder
    // would set the pace, and every video chunk has the same known size. -fs makes ffmpeg
    // stop by itself and close the file, so no process is left to kill.
    RunFfmpeg({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
               "testsrc=size=" + size + ":rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000",
               "-map", "0:v", "-map", "1:a", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a",
               "pcm_s16le", "-fs", std::to_string(targetSize + Overshoot), "-f", "avi",
               file.string()},
              fs::path(file.string() + ".ffmpeg-log"));

    // The cut goes into the first chunk that reaches past the target and has payload to
    // cut into, wherever ffmpeg's interleaving put it.
    std::uint64_t cut = 0;
    ChunkWalker(file, [&](std::uint64_t offset, std::uint32_t chunkSize) {
        if (cut == 0 && chunkSize > CutInto && offset + 8 + chunkSize > targetSize)
            cut = offset + CutInto;
    }).Walk();
    if (cut == 0)
        throw std::runtime_error("ffmpeg's file of " + std::to_string(fs::file_size(file)) +
                                 " bytes has no chunk past " + std::to_string(targetSize));
    fs::resize_file(file, cut);

    // Counted again on the cut file, so that the count is what a walk of it finds.
    GeneratedRecording result;
    result.fileSize = fs::file_size(file);
    std::uint64_t cutChunks = 0;
    ChunkWalker(file, [&](std::uint64_t offset, std::uint32_t chunkSize) {
        if (offset + 8 + chunkSize <= result.fileSize)
            ++result.keptFrames;
        else
            ++cutChunks;
    }).Walk();
    if (cutChunks != 1)
        throw std::runtime_error("the cut file ends in " + std::to_string(cutChunks) +
                                 " partial chunks, not one");
    return result;
}
