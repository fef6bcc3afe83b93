// Files of other writers, made at test time by the programs Debian packages (ffmpeg,
// GStreamer's avimux, MEncoder, mjpegtools), whole and cut off: each cut file is refused
// with a line that says what its headers declare, nothing is written and no source is
// deleted; each whole file is found intact.

#include "tests/cli/hostile/hostile_run.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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
    // What the refusal line says the headers declare.
    const char* streams;
};

const Writer writers[] = {
    {"ffmpeg, MJPEG and PCM",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mjpeg -c:a pcm_s16le -y \"$1\"",
     "a video stream (MJPG), an audio stream (PCM)"},
    {"ffmpeg, MPEG-4 and MP3",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mpeg4 -c:a libmp3lame -y \"$1\"",
     "a video stream (FMP4), an audio stream (MP3)"},
    {"ffmpeg, utvideo with extra data",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v utvideo -y \"$1\"",
     "a video stream (ULRG)"},
    {"ffmpeg, audio as stream 0",
     "ffmpeg -v error -f lavfi -i sine -f lavfi -i testsrc=size=64x48:rate=25 -t 2 "
     "-map 0 -map 1 -c:a pcm_s16le -c:v mjpeg -y \"$1\"",
     "an audio stream (PCM), a video stream (MJPG)"},
    {"GStreamer avimux, MJPEG and PCM",
     "gst-launch-1.0 -q videotestsrc num-buffers=50 ! "
     "video/x-raw,width=64,height=48,framerate=25/1 ! jpegenc ! mux. audiotestsrc "
     "num-buffers=20 ! audioconvert ! audio/x-raw,format=S16LE ! avimux name=mux ! "
     "filesink location=\"$1\"",
     "a video stream (MJPG), an audio stream (PCM)"},
    {"MEncoder, MJPEG and PCM",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 2 "
     "-c:v mjpeg -c:a pcm_s16le -y \"$1.in.avi\" && "
     "mencoder -really-quiet \"$1.in.avi\" -ovc copy -oac copy -o \"$1\" && rm \"$1.in.avi\"",
     "a video stream (MJPG), an audio stream (PCM)"},
    {"mjpegtools yuv2lav",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -pix_fmt yuv420p "
     "-f yuv4mpegpipe - | yuv2lav -f a -o \"$1\" 2>/dev/null",
     "a video stream (MJPG)"},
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

TEST(OtherWriters, CutFilesAreRefusedWithTheirStreamsAndWholeOnesFoundIntact) {
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        HostileRun run;
        const std::filesystem::path made = run.dir / "made.avi";
        ASSERT_TRUE(Write(writer, made)) << "is the writer installed? (test.sh installs it)";
        const Bytes whole = ReadFileBytes(made);
        std::filesystem::remove(made);
        const std::string refusal =
            std::string("Another program wrote this file: its headers declare ") + writer.streams +
            ". Quorvial Harvane Clip Mender repairs only Harvane screen recordings (one video "
            "stream, in the layout the recorder writes), and nothing was written.";
        const std::string text(whole.begin(), whole.end());
        const std::size_t movi = text.find("movi");
        ASSERT_NE(movi, std::string::npos);
        // Cut mid-file, near the end (mid-frame or mid-audio) and inside the headers, where
        // what the headers declare may not all be there: the line then says what it can.
        for (const std::size_t length : {whole.size() * 2 / 5, whole.size() - 7, movi - 100}) {
            SCOPED_TRACE("cut at " + std::to_string(length));
            const std::string cut = run.Add("cut.avi", Prefix(whole, length));
            const LimitedResult result = run.Run({cut}, {}, {"--delete-sources"});
            EXPECT_EQ(result.exitStatus, 1) << result.err;
            if (length < movi) {
                EXPECT_EQ(result.out.rfind(cut + "\n" + Invalid + "\n", 0), 0u) << result.out;
                EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 4) << result.out;
            } else {
                EXPECT_EQ(result.out, cut + "\n" + Invalid + "\n" + refusal + "\n" + Finished + "\n");
            }
            EXPECT_EQ(ReadFileBytes(cut), Prefix(whole, length)) << "the source stays";
            EXPECT_FALSE(std::filesystem::exists(run.Output("cut"))) << "no stub";
            EXPECT_FALSE(std::filesystem::exists(run.dir / "out" / "cut_fixed.avi.part"));
        }
        const std::string intact = run.Add("whole.avi", whole);
        const LimitedResult result = run.Run({intact}, {}, {"--delete-sources"});
        EXPECT_EQ(result.out, intact + "\nThis file appears to be valid. No action required.\n" +
                                  Finished + "\n");
        EXPECT_TRUE(std::filesystem::exists(intact));
    }
}

// A writer killed while it writes leaves placeholder sizes and no index: refused too.
TEST(OtherWriters, FileOfAKilledWriterIsRefused) {
    HostileRun run;
    const std::filesystem::path path = run.dir / "killed.avi";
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
    const Bytes before = ReadFileBytes(path);
    const LimitedResult result = run.Run({path.string()}, {}, {"--delete-sources"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.out.find("its headers declare a video stream (MJPG), an audio stream (PCM)"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(run.Output("killed")));
}
