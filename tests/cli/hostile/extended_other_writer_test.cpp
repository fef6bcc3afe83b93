// A file that ffmpeg or GStreamer's avimux writes past 1 GiB, in the OpenDML way: a first
// RIFF list closed with its sizes, indexes and counts, then an "AVIX" list. Killed inside
// that list, it ends in chunks that no index covers, under sizes that are still
// placeholders; the repair gives players every complete chunk of every stream of both lists
// where the cut file holds it, and a strict reader finds its sizes, indexes and counts in
// agreement.

#include "tests/cli/hostile/hostile_run.h"
#include "tests/cli/hostile/stream_packets.h"
#include "tests/support/avi_reader.h"
#include "tests/support/stream_rules.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>

using namespace test_support;

namespace {

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// Past the first RIFF list, which libavformat closes near 1 GiB, and well short of the end
// of the second.
constexpr std::uint64_t KillPast = GiB + GiB / 10;

// `count` bytes of `file` from `at`.
Bytes ReadAt(const std::filesystem::path& file, std::uint64_t at, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    Bytes bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// A digest of the whole file, read a block at a time: the source is too large to keep a
// copy of in memory to compare it with after the repair.
std::uint64_t Digest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(std::size_t{1} << 20);
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::uint64_t v) {
        hash ^= v;
        hash *= 1099511628211ull;
    };
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        std::size_t i = 0;
        for (std::uint64_t word = 0; i + 8 <= got; i += 8) {
            std::memcpy(&word, block.data() + i, 8);
            mix(word);
        }
        for (; i < got; ++i)
            mix(static_cast<unsigned char>(block[i]));
    }
    return hash;
}

// A writer of raw pictures and PCM sound past 1 GiB; "$1" is the file. Each ends on its own
// well short of 2 GiB, should the kill miss it.
struct LongWriter {
    const char* name;
    const char* testName;
    const char* command;
};

const LongWriter longWriters[] = {
    {"ffmpeg", "ffmpeg",
     "exec " CM_FFMPEG_EXECUTABLE " -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
     "-i sine -t 300 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -y \"$1\""},
    {"GStreamer avimux", "GStreamer",
     "exec gst-launch-1.0 -q videotestsrc num-buffers=16000 ! "
     "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! avimux name=mux ! "
     "filesink location=\"$1\" audiotestsrc num-buffers=16000 ! "
     "audio/x-raw,format=S16LE,rate=44100,channels=1 ! mux."},
};

// Runs `writer` writing to `path` and kills it once the file is past `size`; false when it
// ended on its own first.
bool WriteAndKill(const LongWriter& longWriter, const std::filesystem::path& path, std::uint64_t size) {
    const pid_t writer = SpawnInOwnSession(
        {"/bin/sh", "-c", longWriter.command, "sh", path.string()}, nullptr);
    bool running = true;
    for (int wait = 0; wait < 60000 && running; ++wait) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) > size && !error)
            break;
        running = ::waitpid(writer, nullptr, WNOHANG) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!running)
        return false;
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    return true;
}

// The stream chunks of the movie lists that the strict reader walked in `file`.
std::vector<StreamChunkAt> ReadStreamChunks(const AviFile& file) {
    std::vector<StreamChunkAt> read;
    for (const ChunkAt& chunk : file.movieChunks)
        if (const int stream = StreamOf(chunk.id); stream >= 0 && chunk.size != 0)
            read.push_back({stream, chunk.position + 8, chunk.size});
    return read;
}

} // namespace

class LongOtherWriter : public testing::TestWithParam<LongWriter> {};

TEST_P(LongOtherWriter, FileOfAWriterKilledPastOneGibIsRepairedStreamByStream) {
    const LongWriter& writer = GetParam();
    HostileRun run;
    const std::filesystem::space_info room = std::filesystem::space(run.dir.Path());
    if (room.available < 3 * GiB)
        GTEST_SKIP() << run.dir.Path() << " has " << room.available
                     << " bytes free; the cut file and its repair take some 2.4 GB";
    const std::filesystem::path cut = run.dir / "cut.avi";
    ASSERT_TRUE(WriteAndKill(writer, cut, KillPast))
        << writer.name << " ended before its file passed 1.1 GiB (is it installed?)";
    const std::uint64_t size = std::filesystem::file_size(cut);
    ASSERT_GT(size, KillPast);

    // Where the killed writer left it: inside the second RIFF list, an "AVIX" list near
    // 1 GiB (where ffmpeg's closed first list says; GStreamer leaves the first list's size
    // a placeholder) whose own size is still a placeholder (ffmpeg's runs past the cut,
    // GStreamer's covers the list's headers only).
    const Bytes first = ReadAt(cut, 0, 12);
    ASSERT_EQ(LoadFourCC(first, 8), "AVI ");
    const std::uint64_t windowAt = GiB - (std::uint64_t{16} << 20);
    const Bytes window = ReadAt(cut, windowAt, std::size_t{32} << 20);
    const std::string windowText(window.begin(), window.end());
    const std::size_t avixType = windowText.find("AVIXLIST");
    ASSERT_NE(avixType, std::string::npos);
    const std::uint64_t avix = windowAt + avixType - 8;
    const Bytes second = ReadAt(cut, avix, 12);
    ASSERT_EQ(second.size(), 12u);
    ASSERT_EQ(LoadFourCC(second, 0), "RIFF");
    ASSERT_EQ(LoadFourCC(second, 8), "AVIX");
    ASSERT_NE(avix + 8 + LoadU32(second, 4), size) << "the AVIX list still has its placeholder size";
    const std::vector<StreamChunkAt> chunks = CompleteChunks(cut);
    const auto inFirst = [avix](const StreamChunkAt& c) { return c.pos < avix; };
    const auto held = static_cast<std::size_t>(std::count_if(chunks.begin(), chunks.end(), inFirst));
    ASSERT_GT(held, 0u);
    ASSERT_LT(held, chunks.size()) << "no complete chunk in the AVIX list";

    const std::uint64_t digest = Digest(cut);
    const LimitedResult result = run.Run({cut.string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, cut.string() + "\n" + Finished + "\n");
    EXPECT_EQ(std::filesystem::file_size(cut), size) << "the source stays";
    EXPECT_EQ(Digest(cut), digest) << "the source stays";
    const std::filesystem::path repaired = run.Output("cut");
    ASSERT_TRUE(std::filesystem::exists(repaired));
    ExpectStreamsOfTheCut(cut.string(), repaired.string());
    const AviFile file = ReadAviFile(repaired);
    EXPECT_EQ(StreamFaults(file), std::vector<std::string>{});
    EXPECT_EQ(ReadStreamChunks(file), chunks);
    std::filesystem::remove(repaired);

    // The same file cut shorter, at the places where its writer was closing the first list
    // and opening the second: inside the first AVIX chunk, behind the AVIX list's headers,
    // inside them, inside the first list's legacy index, inside its last index chunk. Each
    // cut is made from the one before it, in place.
    const Bytes closing = ReadAt(cut, avix - (std::uint64_t{4} << 20), std::size_t{4} << 20);
    const std::string closingText(closing.begin(), closing.end());
    const std::uint64_t closingAt = avix - (std::uint64_t{4} << 20);
    const std::size_t idx1 = closingText.rfind("idx1");
    const std::size_t lastIndexChunk = closingText.rfind("ix01", idx1);
    ASSERT_NE(idx1, std::string::npos);
    ASSERT_NE(lastIndexChunk, std::string::npos);
    for (const std::uint64_t length : {avix + 40, avix + 24, avix + 10, closingAt + idx1 + 100,
                                       closingAt + lastIndexChunk + 100}) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        std::filesystem::resize_file(cut, length);
        const LimitedResult shorter = run.Run({cut.string()});
        EXPECT_EQ(shorter.exitStatus, 0) << shorter.err;
        EXPECT_EQ(shorter.out, cut.string() + "\n" + Finished + "\n");
        ASSERT_TRUE(std::filesystem::exists(repaired));
        ExpectStreamsOfTheCut(cut.string(), repaired.string());
        const AviFile shorterFile = ReadAviFile(repaired);
        EXPECT_EQ(StreamFaults(shorterFile), std::vector<std::string>{});
        EXPECT_EQ(ReadStreamChunks(shorterFile), CompleteChunks(cut));
        std::filesystem::remove(repaired);
    }
    std::filesystem::remove(cut);
}

INSTANTIATE_TEST_SUITE_P(Writers, LongOtherWriter, testing::ValuesIn(longWriters),
                         [](const testing::TestParamInfo<LongWriter>& param) {
                             return std::string(param.param.testName);
                         });
