// Files of other writers, made at test time by the programs Debian packages (ffmpeg,
// GStreamer's avimux, MEncoder, mjpegtools, OpenCV's own MJPEG writer, VLC), whole and cut
// off: each cut file is repaired with the writer's header list and every complete chunk of
// every stream where it lay, and a strict reader finds its sizes, index and counts in
// agreement; each whole file is found intact.

#include "tests/cli/hostile/hostile_run.h"
#include "tests/cli/hostile/stream_packets.h"
#include "tests/support/avi_reader.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <iterator>
#include <map>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace test_support;

namespace {

struct Writer {
    const char* name;
    // The shell command that writes the file named by "$1"; a few seconds of test pictures
    // and sound each.
    const char* command;
    // A command that exits 0 where the writer can run, for a writer that a machine may be
    // unable to run though test.sh installed it; null where a failure to write is a failure.
    const char* canRun = nullptr;
    // VLC refuses to run as root: as root, both commands run as "nobody".
    bool unprivileged = false;
};

void PrintTo(const Writer& writer, std::ostream* out) {
    *out << writer.name;
}

// Debian's OpenCV module is built for Debian's Python, which a machine may not have first on
// its path.
#define CM_DEBIAN_PYTHON "/usr/bin/python3"

const Writer writers[] = {
    {"ffmpeg, MJPEG and PCM",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mjpeg -c:a pcm_s16le -y \"$1\""},
    {"ffmpeg, MPEG-4 and MP3",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mpeg4 -bf 2 -c:a libmp3lame -y \"$1\""},
    {"ffmpeg, utvideo with extra data",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v utvideo -y \"$1\""},
    {"ffmpeg, H.264 and PCM",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v libx264 -g 10 -c:a pcm_s16le -y \"$1\""},
    {"ffmpeg, MPEG-2 and MP2",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mpeg2video -bf 2 -c:a mp2 -y \"$1\""},
    {"ffmpeg, FFV1", "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v ffv1 -y \"$1\""},
    {"ffmpeg, HuffYUV",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v huffyuv -y \"$1\""},
    // Frames left out of a constant rate: the writer puts an empty chunk in the place of
    // each, which indexes list and players show as the frame before.
    {"ffmpeg, MJPEG with dropped frames",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-vf \"select='not(mod(n,3))'\" -fps_mode passthrough -c:v mjpeg -c:a pcm_s16le "
     "-y \"$1\""},
    {"ffmpeg, audio as stream 0",
     "ffmpeg -v error -f lavfi -i sine -f lavfi -i testsrc=size=64x48:rate=25 -t 2 "
     "-map 0 -map 1 -c:a pcm_s16le -c:v mjpeg -y \"$1\""},
    {"GStreamer avimux, MJPEG and PCM",
     "gst-launch-1.0 -q videotestsrc num-buffers=50 ! "
     "video/x-raw,width=64,height=48,framerate=25/1 ! jpegenc ! mux. audiotestsrc "
     "num-buffers=20 ! audioconvert ! audio/x-raw,format=S16LE ! avimux name=mux ! "
     "filesink location=\"$1\""},
    {"MEncoder, MJPEG and PCM",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mjpeg -c:a pcm_s16le -y \"$1.in.avi\" && "
     "mencoder -really-quiet \"$1.in.avi\" -ovc copy -oac copy -o \"$1\" && rm \"$1.in.avi\""},
    {"mjpegtools yuv2lav",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -pix_fmt yuv420p "
     "-f yuv4mpegpipe - | yuv2lav -f a -o \"$1\" 2>/dev/null"},
    {"OpenCV MJPEG writer",
     CM_DEBIAN_PYTHON " '" CM_OPENCV_MJPEG_WRITER "' \"$1\"",
     CM_DEBIAN_PYTHON " -c 'import cv2'"},
    // VLC's MJPEG encoder is libavcodec's, which takes VLC's pictures only when it is told
    // not to be strict about their colour range.
    {"VLC, MJPEG and PCM",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mjpeg -c:a pcm_s16le -y \"$1.in.avi\" && "
     "cvlc -q \"$1.in.avi\" --sout \"#transcode{vcodec=MJPG,acodec=s16l,"
     "venc=avcodec{strict=-1}}:std{access=file,mux=avi,dst='$1'}\" vlc://quit && "
     "rm \"$1.in.avi\"",
     "cvlc --version", true},
};

// The argument vector that runs `command` with "$1" set to `file`, as a user the writer
// accepts, with a home folder of `home`.
std::vector<std::string> WriterArgv(const Writer& writer, const char* command,
                                    const std::filesystem::path& file,
                                    const std::filesystem::path& home) {
    std::vector<std::string> argv;
    if (writer.unprivileged && ::geteuid() == 0)
        argv = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    argv.insert(argv.end(), {"/usr/bin/env", "HOME=" + home.string(), "/bin/sh", "-c", command,
                             "sh", file.string()});
    return argv;
}

// A folder the writer may write: for one run as "nobody", a folder of its own.
struct WriterFolder {
    explicit WriterFolder(const Writer& writer) {
        if (!writer.unprivileged || ::geteuid() != 0)
            return;
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr ||
            ::chown(folder.Path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("cannot give " + folder.Path().string() + " to nobody");
    }
    TempDir folder;
};

// Why `writer` cannot run here, if it cannot.
std::optional<std::string> CannotRun(const Writer& writer) {
    if (writer.canRun == nullptr)
        return std::nullopt;
    if (writer.unprivileged && ::geteuid() == 0 && ::getpwnam("nobody") == nullptr)
        return std::string("it refuses root, and there is no user \"nobody\" to run it as");
    const WriterFolder home(writer);
    const ProcessResult probe =
        RunProcess(WriterArgv(writer, writer.canRun, home.folder / "probe", home.folder.Path()));
    if (probe.exitStatus == 0)
        return std::nullopt;
    return "\"" + std::string(writer.canRun) + "\" failed: " + probe.out + probe.err;
}

// Runs the writer, and copies what it made to `path`.
ProcessResult Write(const Writer& writer, const std::filesystem::path& path) {
    const WriterFolder scratch(writer);
    const std::filesystem::path made = scratch.folder / "made.avi";
    const ProcessResult result =
        RunProcess(WriterArgv(writer, writer.command, made, scratch.folder.Path()));
    if (std::filesystem::exists(made))
        std::filesystem::copy_file(made, path);
    return result;
}

// The test name gtest accepts for a writer: the letters and digits of its name.
std::string TestName(const testing::TestParamInfo<Writer>& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

Bytes Prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// A strict reader walks the repaired file by its sizes alone, finds in its movie list the
// complete chunks of the cut file (`input`) where the cut file holds them, and its index and
// counts in agreement with them.
void ExpectReadStrictly(const std::string& repaired, const Bytes& input) {
    const AviFile file = ReadAviFile(repaired);
    EXPECT_EQ(StreamFaults(file), std::vector<std::string>{});
    std::vector<StreamChunkAt> read;
    for (const ChunkAt& chunk : file.movieChunks) {
        const bool stream = std::isdigit(static_cast<unsigned char>(chunk.id[0])) &&
                            std::isdigit(static_cast<unsigned char>(chunk.id[1]));
        if (stream && chunk.size != 0)
            read.push_back({std::stoi(chunk.id.substr(0, 2)), chunk.position + 8, chunk.size});
    }
    EXPECT_EQ(read, CompleteChunks(input));
}

// The key flags of the video chunks in the repaired file's legacy index, next to those the
// writer gave the same chunks when it closed the whole file (`whole`): a chunk is a key frame
// where its writer made it one, although the cut file holds no index that says so, and
// elsewhere only where its id says so ("db"; mjpegtools flags even those none). Frames the
// writer dropped (empty chunks) are no key frames.
void ExpectTheWritersKeyFrames(const AviFile& repaired, const AviFile& whole) {
    struct Frame {
        bool key;
        bool namedKey;
    };
    const auto videoFrames = [](const AviFile& file) {
        std::map<std::string, std::vector<Frame>> frames;
        for (const LegacyEntry& entry : file.legacyIndex)
            if (entry.id.size() == 4 && (entry.id.ends_with("dc") || entry.id.ends_with("db")))
                frames[entry.id.substr(0, 2)].push_back(
                    {entry.size != 0 && (entry.flags & 0x10) != 0, entry.id.ends_with("db")});
        return frames;
    };
    const auto ours = videoFrames(repaired);
    const auto writersFrames = videoFrames(whole);
    for (const auto& [stream, frames] : ours) {
        SCOPED_TRACE("stream " + stream);
        ASSERT_TRUE(writersFrames.contains(stream));
        const std::vector<Frame>& theirs = writersFrames.at(stream);
        ASSERT_LE(frames.size(), theirs.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].key)
                EXPECT_TRUE(theirs[i].key || frames[i].namedKey)
                    << "frame " << i << " is no key frame to its writer";
            else
                EXPECT_FALSE(theirs[i].key) << "frame " << i << " is a key frame to its writer";
        }
    }
}

} // namespace

// The repair of `cut` keeps the writer's header list and gives players every complete
// chunk of every stream where the cut file holds it, by the index and without it, and
// decodes with no message the cut file does not give too.
void ExpectRepairedStreamByStream(HostileRun& run, const std::string& cut, const Bytes& input) {
    const LimitedResult result = run.Run({cut});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, cut + "\n" + Finished + "\n");
    EXPECT_EQ(ReadFileBytes(cut), input) << "the source stays";
    const std::string repaired = run.Output("cut");
    ASSERT_TRUE(std::filesystem::exists(repaired));
    ExpectStreamsOfTheCut(cut, input, repaired);
    ExpectReadStrictly(repaired, input);
}

class OtherWriterCorpus : public testing::TestWithParam<Writer> {};

TEST_P(OtherWriterCorpus, CutFilesAreRepairedStreamByStreamAndWholeOnesFoundIntact) {
    const Writer& writer = GetParam();
    if (const std::optional<std::string> why = CannotRun(writer))
        GTEST_SKIP() << writer.name << " cannot run here: " << *why;
    HostileRun run;
    const std::filesystem::path made = run.dir / "made.avi";
    const ProcessResult written = Write(writer, made);
    ASSERT_EQ(written.exitStatus, 0) << "is the writer installed? (test.sh installs it) "
                                     << written.err;
    ASSERT_TRUE(std::filesystem::exists(made));
    const Bytes whole = ReadFileBytes(made);
    std::filesystem::remove(made);
    const std::string text(whole.begin(), whole.end());
    const std::size_t movi = text.find("movi");
    ASSERT_NE(movi, std::string::npos);
    const AviFile closed = ReadAviFile(run.Add("closed.avi", whole));
    // Cut mid-file and near the end (mid-frame or mid-audio).
    for (const std::size_t length : {whole.size() * 2 / 5, whole.size() - 7}) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const std::string cut = run.Add("cut.avi", Prefix(whole, length));
        ExpectRepairedStreamByStream(run, cut, Prefix(whole, length));
        ExpectTheWritersKeyFrames(ReadAviFile(run.Output("cut")), closed);
        std::filesystem::remove(run.Output("cut"));
    }
    // Cut inside the headers, where what they declare may not all be there: nothing to
    // repair, and the line says what it can.
    const std::string cut = run.Add("cut.avi", Prefix(whole, movi - 100));
    const LimitedResult refused = run.Run({cut}, {}, {"--delete-sources"});
    EXPECT_EQ(refused.exitStatus, 1) << refused.err;
    EXPECT_EQ(refused.out.rfind(cut + "\n" + Invalid + "\n", 0), 0u) << refused.out;
    EXPECT_EQ(ReadFileBytes(cut), Prefix(whole, movi - 100)) << "the source stays";
    EXPECT_FALSE(std::filesystem::exists(run.Output("cut"))) << "no stub";

    const std::string intact = run.Add("whole.avi", whole);
    const LimitedResult result = run.Run({intact}, {}, {"--delete-sources"});
    EXPECT_EQ(result.out, intact + "\nThis file appears to be valid. No action required.\n" +
                              Finished + "\n");
    EXPECT_TRUE(std::filesystem::exists(intact));
}

INSTANTIATE_TEST_SUITE_P(Writers, OtherWriterCorpus, testing::ValuesIn(writers), TestName);

// A writer killed while it writes leaves placeholder sizes and no index.
TEST(OtherWriters, FileOfAKilledWriterIsRepairedStreamByStream) {
    HostileRun run;
    const std::filesystem::path path = run.dir / "cut.avi";
    const pid_t writer = SpawnInOwnSession(
        {CM_FFMPEG_EXECUTABLE, "-v", "error", "-re", "-f", "lavfi", "-i",
         "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i", "sine", "-t", "20", "-c:v", "mjpeg",
         "-c:a", "pcm_s16le", "-y", path.string()},
        nullptr);
    // Killed once a second or so of it is on disk.
    for (int wait = 0; wait < 200; ++wait) {
        if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 150000)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ASSERT_GT(std::filesystem::file_size(path), 150000u);
    ExpectRepairedStreamByStream(run, path.string(), ReadFileBytes(path));
}
