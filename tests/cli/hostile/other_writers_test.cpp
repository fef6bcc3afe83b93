// Files of other writers, made at test time by the programs Debian packages (ffmpeg,
// GStreamer's avimux, MEncoder, mjpegtools), whole and cut off: each cut file is repaired
// with the writer's header list and every complete chunk of every stream where it lay;
// each whole file is found intact.

#include "tests/cli/hostile/hostile_run.h"
#include "tests/cli/hostile/stream_packets.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <sstream>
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
};

const Writer writers[] = {
    {"ffmpeg, MJPEG and PCM",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mjpeg -c:a pcm_s16le -y \"$1\""},
    {"ffmpeg, MPEG-4 and MP3",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mpeg4 -c:a libmp3lame -y \"$1\""},
    {"ffmpeg, utvideo with extra data",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v utvideo -y \"$1\""},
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
};

bool Write(const Writer& writer, const std::filesystem::path& path) {
    const ProcessResult made =
        RunProcess({"/bin/sh", "-c", writer.command, "sh", path.string()});
    return made.exitStatus == 0 && std::filesystem::exists(path);
}

Bytes Prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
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
}

TEST(OtherWriters, CutFilesAreRepairedStreamByStreamAndWholeOnesFoundIntact) {
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        HostileRun run;
        const std::filesystem::path made = run.dir / "made.avi";
        ASSERT_TRUE(Write(writer, made)) << "is the writer installed? (test.sh installs it)";
        const Bytes whole = ReadFileBytes(made);
        std::filesystem::remove(made);
        const std::string text(whole.begin(), whole.end());
        const std::size_t movi = text.find("movi");
        ASSERT_NE(movi, std::string::npos);
        // Cut mid-file and near the end (mid-frame or mid-audio).
        for (const std::size_t length : {whole.size() * 2 / 5, whole.size() - 7}) {
            SCOPED_TRACE("cut at " + std::to_string(length));
            const std::string cut = run.Add("cut.avi", Prefix(whole, length));
            ExpectRepairedStreamByStream(run, cut, Prefix(whole, length));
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
}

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
