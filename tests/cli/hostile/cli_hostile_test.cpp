// Hostile and foreign files handed to clip-mender-cli: each must end in the log line the
// batch run gives for it and in the right exit status, never in a crash.

#include "tests/cli/hostile/hostile_run.h"
#include "tests/cli/hostile/stream_packets.h"
#include "tests/support/subprocess.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace test_support;

TEST(CliHostile, EmptyFileIsInvalid) {
    HostileRun run;
    const std::string empty = run.Add("empty.avi", {});
    ExpectTurnedDown(run, empty, Invalid);
}

// Root reads any file whatever its mode bits, so in CI (which runs as root) the child
// gives up root for "nobody" before exec; the folders are opened up for that user. The
// file itself is a good recording: only the missing permission stops it from being
// repaired.
TEST(CliHostile, FileWithoutReadPermissionIsAnAccessError) {
    HostileRun run;
    const std::string locked = run.Add("locked.avi", Repairable().Data());
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    ChildLimits limits;
    ASSERT_TRUE(DropRootToNobody(limits)) << "no user 'nobody' to drop root to";
    if (limits.user) {
        std::filesystem::permissions(run.dir.Path(), std::filesystem::perms::all);
        std::filesystem::permissions(run.dir / "out", std::filesystem::perms::all);
    }
    ExpectTurnedDown(run, locked, "Error 0x00000005 while reading input file.", limits);

    // The same file with its permission back is repaired by the same user: the failure
    // above came from the mode bits and nothing else.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::others_read);
    const ProcessResult readable = run.Run({locked}, limits);
    EXPECT_EQ(readable.out, OutputLines({locked, Finished})) << readable.err;
    EXPECT_EQ(readable.exitStatus, 0);
}

TEST(CliHostile, PlainGarbageIsInvalid) {
    HostileRun run;
    std::mt19937 random(20261215);
    Bytes garbage(1 << 20);
    for (std::uint8_t& byte : garbage)
        byte = static_cast<std::uint8_t>(random());
    const std::string file = run.Add("garbage.avi", garbage);
    ExpectTurnedDown(run, file, Invalid);
}

// Sizes and counts that claim gigabytes in a file of a few kilobytes: list sizes, header
// counts and picture sizes are never trusted, a frame whose size runs past the end of
// the file is damage that the index chunk behind it repairs, and index entries that claim
// 2 GiB frames are only carried into the new indexes. Nothing of the kind may make the
// output grow.
TEST(CliHostile, ClaimsOfGigabytesAreNotHonoured) {
    HostileRun run;
    RecordingBuilder builder = Repairable();
    Bytes bytes = builder.Data();
    PatchU32(bytes, 4, 0xFFFFFFFF);                   // RIFF size
    PatchU32(bytes, 16, 0xFFFFFFFF);                  // hdrl size
    const std::size_t avih = Find(bytes, "avih") + 8; // main header payload
    PatchU32(bytes, avih + 16, 0xFFFFFFFF);           // total frames
    PatchU32(bytes, avih + 28, 0xFFFFFFFF);           // suggested buffer size
    const std::size_t strh = Find(bytes, "strh") + 8;
    PatchU32(bytes, strh + 32, 0xFFFFFFFF); // length
    PatchU32(bytes, strh + 36, 0xFFFFFFFF); // suggested buffer size
    const std::size_t strf = Find(bytes, "strf") + 8;
    PatchU32(bytes, strf + 4, 0x7FFFFFFF);  // width
    PatchU32(bytes, strf + 8, 0x7FFFFFFF);  // height
    PatchU32(bytes, strf + 20, 0xFFFFFFFF); // image size
    const std::uint64_t firstIndex = builder.IndexChunkPositions().at(0);
    // The walk does not confirm it: the first index chunk is rewritten from the walk.
    PatchU32(bytes, firstIndex + 8 + 24 + 4, 0x7FFFFFFF); // first entry's frame size
    const std::uint64_t ninth = builder.Frames().at(8).position;
    PatchU32(bytes, ninth + 4, 0xFFFFFFF0); // a frame of 4 GiB
    const std::string file = run.Add("claims.avi", bytes);

    const ProcessResult result = run.Run({file});
    EXPECT_EQ(result.out,
              OutputLines({file, "Recovered 7 frame(s) past damage; none was lost.", Finished}))
        << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    ASSERT_TRUE(std::filesystem::exists(run.Output("claims")));
    // Every frame, with its header back, as large as the repair of the recording without
    // any of the claims.
    const std::string plain = run.Add("plain.avi", builder.Data());
    ASSERT_EQ(run.Run({plain}).exitStatus, 0);
    EXPECT_EQ(std::filesystem::file_size(run.Output("claims")),
              std::filesystem::file_size(run.Output("plain")));
}

// nEntriesInUse of the first standard index chunk: 2^32 - 1 entries of 8 bytes, 32 GiB of
// index in a chunk of 128 bytes, in a file of 2 KiB. The chunk is damage, never honoured:
// the next index chunk lists the frames before it anew.
TEST(CliHostile, IndexChunkClaimingFourBillionEntriesIsDamage) {
    HostileRun run;
    RecordingBuilder builder = Repairable();
    Bytes bytes = builder.Data();
    PatchU32(bytes, builder.IndexChunkPositions().at(0) + 8 + 4, 0xFFFFFFFF);
    const std::string file = run.Add("entries.avi", bytes);
    const ProcessResult result = run.Run({file});
    EXPECT_EQ(result.out,
              OutputLines({file, "Recovered 7 frame(s) past damage; none was lost.", Finished}))
        << result.err;
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(CliHostile, ColourTableOfGigabytesIsInvalid) {
    HostileRun run;
    Bytes bytes = Repairable().Data();
    // biClrUsed 2^30: a colour table of 4 GiB behind a bare bitmap header, in a file of 2 KiB.
    PatchU32(bytes, Find(bytes, "strf") + 8 + 32, 0x40000000);
    const std::string file = run.Add("colours.avi", bytes);
    ExpectTurnedDown(run, file, Invalid);
}

namespace {

struct Chunk {
    std::size_t position;
    std::string id;
    std::uint32_t size;
    std::size_t End() const { return position + 8 + size + (size & 1u); }
    bool IsVideoFrame() const { return id[2] == 'd' && (id[3] == 'b' || id[3] == 'c'); }
};

// The chunks of the movie data of a file that ffmpeg finished, up to its "idx1". The list
// sizes are not used: streamed, ffmpeg cannot fill them in.
std::vector<Chunk> MovieChunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    for (std::size_t at = Find(file, "movi") + 4; at + 8 <= file.size();) {
        const Chunk chunk{at,
                          std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                          LoadU32(file, at + 4)};
        if (chunk.id == "idx1" || chunk.End() > file.size())
            break;
        chunks.push_back(chunk);
        at = chunk.End();
    }
    return chunks;
}

std::size_t VideoPackets(const std::filesystem::path& file) {
    const ProcessResult probe = RunProcess(
        {CM_FFPROBE_EXECUTABLE, "-v", "error", "-select_streams", "v:0", "-count_packets",
         "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
    if (probe.exitStatus != 0)
        throw std::runtime_error("ffprobe failed on " + file.string() + ": " + probe.err);
    return std::stoul(probe.out);
}

struct FfmpegCase {
    const char* name;
    std::vector<std::string> codec;
    bool audio;
    const char* fourcc; // as the refusal names the coding
};

const FfmpegCase FfmpegCases[] = {
    {"mjpeg", {"-c:v", "mjpeg"}, false, "MJPG"},
    {"mjpeg-audio", {"-c:v", "mjpeg"}, true, "MJPG"},
    {"mpeg4", {"-c:v", "mpeg4"}, false, "FMP4"},
    {"mpeg4-audio", {"-c:v", "mpeg4"}, true, "FMP4"},
    {"raw", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, false, "RGB"},
    {"raw-audio", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, true, "RGB"},
};

// Two seconds of test picture, with a sine tone where asked. Streamed to a pipe, ffmpeg
// cannot come back to its headers, so it writes them once and reserves nothing: what is
// on disk while a recording is being written. Written to a file, it reserves room for a
// super index in a "JUNK" chunk after the stream format.
Bytes EncodeWithFfmpeg(const FfmpegCase& c, bool streamed, const std::filesystem::path& file) {
    std::vector<std::string> encode{CM_FFMPEG_EXECUTABLE,
                                    "-v",
                                    "error",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc=duration=2:size=96x64:rate=10"};
    if (c.audio)
        encode.insert(encode.end(), {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "pcm_s16le"});
    encode.insert(encode.end(), c.codec.begin(), c.codec.end());
    encode.insert(encode.end(), {"-f", "avi", streamed ? "pipe:1" : file.string()});
    const ProcessResult encoded = RunProcess(encode);
    if (encoded.exitStatus != 0)
        throw std::runtime_error("ffmpeg failed: " + encoded.err);
    if (streamed)
        WriteFileBytes(file, Bytes(encoded.out.begin(), encoded.out.end()));
    return ReadFileBytes(file);
}

// Runs the program once over `cuts` of `whole` and gives each cut's result line ("" for a
// repaired file), checking that the log closes with the finishing line.
std::map<std::size_t, std::string> RunCuts(const HostileRun& run, const Bytes& whole,
                                           const std::vector<std::size_t>& cuts, int& exitStatus) {
    std::vector<std::string> files;
    std::map<std::string, std::size_t> cutOf;
    for (std::size_t cut : cuts) {
        files.push_back(
            run.Add("cut-" + std::to_string(cut) + ".avi",
                    Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))));
        cutOf[files.back()] = cut;
    }
    const ProcessResult result = run.Run(files);
    exitStatus = result.exitStatus;

    std::map<std::size_t, std::string> verdicts;
    std::istringstream log(result.out);
    std::string line;
    std::size_t current = SIZE_MAX;
    std::vector<std::string> unmatched;
    while (std::getline(log, line)) {
        if (const auto file = cutOf.find(line); file != cutOf.end()) {
            current = file->second;
            verdicts[current];
        } else if (current != SIZE_MAX && line != Finished) {
            verdicts[current] += line;
        } else {
            unmatched.push_back(line);
        }
    }
    EXPECT_EQ(unmatched, std::vector<std::string>{Finished}) << result.err;
    EXPECT_EQ(verdicts.size(), cutOf.size()) << result.out;
    return verdicts;
}

} // namespace

// Files that ffmpeg writes, streamed to a pipe (headers written once, nothing reserved)
// or to a file (a JUNK chunk reserved behind each stream format for a super index, which
// names "00dc" as its chunk id): cut in the header, each is refused and nothing is written;
// cut anywhere in the movie data behind its first chunk, each is repaired with every
// complete chunk of every stream where it lay; a whole file that ffmpeg closed is intact.
TEST(CliHostile, FilesWrittenByFfmpegAreRepairedWhereverTheyAreCut) {
    for (const FfmpegCase& c : FfmpegCases) {
        for (const bool streamed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ", to a file"));
            HostileRun run;
            const Bytes whole = EncodeWithFfmpeg(c, streamed, run.dir / "source.avi");
            const std::vector<Chunk> chunks = MovieChunks(whole);
            const auto firstFrame = std::find_if(chunks.begin(), chunks.end(),
                                                 [](const Chunk& k) { return k.IsVideoFrame(); });
            ASSERT_NE(firstFrame, chunks.end());
            const std::size_t movieStart = chunks.front().position;
            const std::size_t firstChunkEnd = chunks.front().End();
            std::vector<std::size_t> cuts{100, 300, movieStart - 1, movieStart + 6,
                                          firstChunkEnd, whole.size() - 1, whole.size()};
            for (std::size_t step = 1; step < 6; ++step)
                cuts.push_back(movieStart + (whole.size() - movieStart) * step / 6);
            int exitStatus = -1;
            std::map<std::size_t, std::string> verdicts = RunCuts(run, whole, cuts, exitStatus);
            EXPECT_EQ(exitStatus, 1) << "the cuts in the headers";
            for (std::size_t cut : cuts) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                const std::string name = "cut-" + std::to_string(cut);
                if (cut == whole.size() && !streamed) {
                    EXPECT_EQ(verdicts[cut], "This file appears to be valid. No action required.");
                    continue;
                }
                if (cut < firstChunkEnd) {
                    EXPECT_EQ(verdicts[cut].rfind(Invalid, 0), 0u) << verdicts[cut];
                    EXPECT_FALSE(std::filesystem::exists(run.Output(name)));
                    continue;
                }
                EXPECT_EQ(verdicts[cut], "") << "repaired without a word";
                ExpectStreamsOfTheCut(
                    (run.dir / (name + ".avi")).string(),
                    Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)),
                    run.Output(name));
            }
        }
    }
}

namespace {

// Writes the rest of a recording onto its first part while the test runs the program on
// it, the way a recorder that is still running would: in pieces that cut through frames
// and index chunks, so the program can meet either half written. With
// `lockLikeTheRecorder` it holds the file with deny-write sharing, as the platform layer's
// writers do.
class GrowingRecording {
public:
    GrowingRecording(const std::filesystem::path& file, Bytes rest, bool lockLikeTheRecorder)
        : fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)), pending(std::move(rest)) {
        if (fd < 0)
            throw std::runtime_error("cannot open " + file.string());
        if (lockLikeTheRecorder && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot lock " + file.string());
        writer = std::thread([this] { Append(); });
        while (written.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~GrowingRecording() {
        Stop();
        ::close(fd);
    }
    GrowingRecording(const GrowingRecording&) = delete;
    GrowingRecording& operator=(const GrowingRecording&) = delete;

    void Stop() {
        stop = true;
        if (writer.joinable())
            writer.join();
    }
    std::size_t Written() const { return written.load(); }

private:
    void Append() {
        constexpr std::size_t Piece = 3000;
        for (std::size_t at = 0; at < pending.size() && !stop; at += Piece) {
            const std::size_t count = std::min(Piece, pending.size() - at);
            if (::write(fd, pending.data() + at, count) != static_cast<ssize_t>(count))
                return;
            written += count;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    int fd;
    const Bytes pending;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> written{0};
    std::thread writer;
};

std::size_t FramesWithin(const RecordingBuilder& builder, std::uint64_t length) {
    std::size_t count = 0;
    for (const FrameRecord& frame : builder.Frames())
        if (frame.position + 8 + frame.size + (frame.size & 1u) <= length)
            ++count;
    return count;
}

} // namespace

// The repair measures the file once and keeps to what was there then; what the recorder
// adds meanwhile, half-written chunks included, is neither read as data nor allowed to
// break the copy.
TEST(CliHostile, RecordingStillGrowingWhileRepairedKeepsWhatWasThere) {
    HostileRun run;
    const RecordingBuilder builder = LongRecording(4550, 4000);
    const std::size_t firstPart = builder.Data().size() * 4 / 10;
    const std::string file = run.Add("growing.avi", builder.CutAt(firstPart));
    GrowingRecording recorder(file,
                              Bytes(builder.Data().begin() + static_cast<std::ptrdiff_t>(firstPart),
                                    builder.Data().end()),
                              false);
    const std::size_t before = firstPart + recorder.Written();
    const ProcessResult result = run.Run({file});
    const std::size_t after = firstPart + recorder.Written();
    recorder.Stop();

    EXPECT_EQ(result.out, OutputLines({file, Finished})) << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_GT(after, before) << "the recording did not grow while it was repaired";
    const std::size_t packets = VideoPackets(run.Output("growing"));
    EXPECT_GE(packets, FramesWithin(builder, before));
    EXPECT_LE(packets, FramesWithin(builder, after));
}

// A recorder that holds its file with deny-write sharing keeps it from being opened.
TEST(CliHostile, RecordingHeldByItsRecorderIsASharingViolation) {
    HostileRun run;
    RecordingBuilder builder = Repairable(40);
    const std::size_t firstPart = builder.Data().size() / 2;
    const std::string file = run.Add("held.avi", builder.CutAt(firstPart));
    GrowingRecording recorder(file,
                              Bytes(builder.Data().begin() + static_cast<std::ptrdiff_t>(firstPart),
                                    builder.Data().end()),
                              true);
    ExpectTurnedDown(run, file, "Error 0x00000020 while reading input file.");
}

// A real full disk: the child may not write files beyond 64 KiB, so the repaired copy
// of a 1 MB recording cannot be completed. The write fails with EFBIG, the file is
// reported as not saved, and the source, whose deletion was asked for, stays as it was.
TEST(CliHostile, OutputBeyondTheFileSizeLimitIsASaveErrorAndKeepsTheSource) {
    HostileRun run;
    RecordingLayout layout = IndexedLayout();
    layout.indexChunkLength = 1024;
    layout.framesPerIndexChunk = 50;
    RecordingBuilder builder(layout);
    builder.AddFrames(250, 4000);
    const Bytes original = builder.CutAt(builder.Data().size() - 1000);
    const std::string file = run.Add("big.avi", original);

    ChildLimits limits;
    limits.fileSizeLimit = 64 * 1024;
    const ProcessResult result = run.Run({file}, limits, {"--delete-sources"});
    EXPECT_EQ(result.out,
              OutputLines({file, "Error 0x000000df while saving output file.", Finished}))
        << result.err;
    EXPECT_EQ(result.exitStatus, 1);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadFileBytes(file), original);
}
