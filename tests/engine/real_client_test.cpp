// ffprobe and ffmpeg read repaired recordings: our own byte-level tests say what we meant to
// write, these say whether a real player accepts it.

#include "engine/clip_mender.h"
#include "tests/support/ffprobe_client.h"
#include "tests/support/recording_builder.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::FrameRecord;
using test_support::ProcessResult;
using test_support::RecordingBuilder;
using test_support::RecordingLayout;
using test_support::RunProcess;
using test_support::TempDir;
using namespace test_support::ffprobe_client;

const std::string ffmpeg = CM_FFMPEG_EXECUTABLE;

std::uint64_t RoundUpEven(std::uint64_t n) {
    return n + (n % 2);
}

std::uint64_t ChunkEnd(const FrameRecord& frame) {
    return frame.position + 8 + RoundUpEven(frame.size);
}

// The frames a repair keeps: every frame chunk, pad byte included, that lies wholly
// inside the cut-off file.
std::vector<FrameRecord> KeptFrames(const RecordingBuilder& builder, std::uint64_t cut) {
    std::vector<FrameRecord> kept;
    for (const FrameRecord& frame : builder.Frames())
        if (ChunkEnd(frame) <= cut)
            kept.push_back(frame);
    return kept;
}

// Frames behind the last index chunk that survived the cut are indexed from the walk.
std::uint64_t WalkStart(const RecordingBuilder& builder, std::uint64_t cut) {
    std::uint64_t start = 0;
    for (std::uint64_t position : builder.IndexChunkPositions())
        if (position + builder.Layout().indexChunkLength <= cut)
            start = position;
    return start;
}

// Where a cut lies: `offset` bytes from a frame's chunk header, from the end of a frame's
// payload (before its pad byte), or from an index chunk's header.
enum class Anchor { Frame, PayloadEnd, IndexChunk };

struct CutCase {
    const char* name;
    std::uint32_t framesPerIndexChunk; // 0: the recorder wrote no index chunk
    std::size_t frameCount;
    bool oddSizes;
    std::size_t audioEvery; // 0: no audio; else an audio block before every k-th frame
    Anchor anchor;
    std::size_t anchorIndex;
    std::int64_t offset;
};

// Key frames every 10. ffmpeg's chunk-by-chunk reader resynchronises byte by byte over
// a chunk of an undeclared stream, and after a run of "dc" frames it then takes only
// another "dc" as a frame: a key frame right behind an audio block is skipped by it,
// in the damaged input as much as in our output (the indexes still list it). The audio
// rows put their blocks before other frames, where that reader keeps every frame.
constexpr std::size_t keyEvery = 10;

// clang-format off
const CutCase cutCases[] = {
    // name                          N    frames odd    audio anchor              index offset
    {"NoIndexMidFrame",              0,   40,    false, 0,    Anchor::Frame,      31,   8 + 50},
    {"NoIndexInFrameHeader",         0,   40,    false, 0,    Anchor::Frame,      31,   3},
    {"NoIndexAtChunkEnd",            0,   40,    false, 0,    Anchor::Frame,      31,   0},
    {"IndexTailCutInIndexChunk",     10,  45,    false, 0,    Anchor::IndexChunk, 3,    100},
    {"IndexNoTailAfterIndexChunk",   10,  45,    false, 0,    Anchor::IndexChunk, 3,    1024},
    {"IndexNoTailMidFirstFrame",     10,  45,    false, 0,    Anchor::Frame,      30,   8 + 40},
    {"IndexTailMidFrame",            10,  45,    false, 0,    Anchor::Frame,      37,   8 + 50},
    {"IndexEvery100TailMidFrame",    100, 250,   false, 0,    Anchor::Frame,      243,  8 + 1},
    {"AudioNoIndexMidFrame",         0,   40,    false, 3,    Anchor::Frame,      28,   8 + 50},
    {"AudioIndexTailMidFrame",       10,  45,    false, 3,    Anchor::Frame,      38,   8 + 50},
    {"AudioIndexTailMidAudio",       10,  45,    false, 3,    Anchor::Frame,      36,   -20},
    {"OddSizesNoIndex",              0,   40,    true,  0,    Anchor::Frame,      31,   8 + 50},
    {"OddSizesIndexTail",            10,  45,    true,  3,    Anchor::Frame,      38,   8 + 50},
    {"OddSizesPadByteCutOff",        10,  45,    true,  0,    Anchor::PayloadEnd, 37,   0},
};
// clang-format on

std::uint32_t FrameSize(std::size_t index, bool odd) {
    return static_cast<std::uint32_t>(200 + 2 * (index % 37) + (odd ? 1 : 0));
}

RecordingBuilder BuildRecording(const CutCase& c) {
    RecordingLayout layout;
    // ffmpeg knows no decoder for the recorder's codec, so the pattern payloads are
    // never decoded and a probe reports no decoding errors about them.
    layout.handler = "TVKX";
    layout.compression = "TVKX";
    layout.indexChunkLength = 1024;
    layout.framesPerIndexChunk = c.framesPerIndexChunk;
    RecordingBuilder builder(layout);
    for (std::size_t i = 0; i < c.frameCount; ++i) {
        const bool key = i % keyEvery == 0;
        if (c.audioEvery != 0 && i % c.audioEvery == 0 && !key)
            builder.AddChunk("01wb", test_support::PatternPayload(1000 + i, 51));
        builder.AddFrame(key, test_support::PatternPayload(i, FrameSize(i, c.oddSizes)));
    }
    return builder;
}

std::uint64_t CutPosition(const RecordingBuilder& builder, const CutCase& c) {
    std::uint64_t base = 0;
    if (c.anchor == Anchor::IndexChunk) {
        base = builder.IndexChunkPositions().at(c.anchorIndex);
    } else {
        const FrameRecord& frame = builder.Frames().at(c.anchorIndex);
        base = frame.position + (c.anchor == Anchor::PayloadEnd ? 8 + frame.size : 0);
    }
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(base) + c.offset);
}

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class CutRecordingTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutRecordingTest, FfprobeFindsEveryKeptFrameInOrder) {
    const CutCase& c = GetParam();
    const RecordingBuilder builder = BuildRecording(c);
    const std::uint64_t cut = CutPosition(builder, c);
    const std::vector<FrameRecord> kept = KeptFrames(builder, cut);
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), builder.Frames().size()) << "the cut must drop something";

    TempDir dir;
    test_support::WriteFileBytes(dir / "cut.avi", builder.CutAt(cut));
    std::uint32_t systemError = 99;
    ASSERT_EQ(RepairFile(dir / "cut.avi", dir / "fixed.avi", systemError, nullptr),
              RepairResult::Repaired);
    EXPECT_EQ(systemError, 0u);

    const std::uint64_t walkStart = WalkStart(builder, cut);
    for (ReadMode mode : {ReadMode::Chunks, ReadMode::OpenDmlIndex, ReadMode::LegacyIndex}) {
        SCOPED_TRACE(ModeName(mode));
        const std::vector<Packet> packets = ProbeVideoPackets(mode, dir / "fixed.avi");
        ASSERT_EQ(packets.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // Read by its chunk header a frame has its exact size. The indexes made from
            // the walk count an odd frame's pad byte, as the engine's walk rounds every
            // chunk to even; entries the recorder wrote keep the exact size.
            const bool walked = kept[i].position > walkStart;
            const std::uint64_t size =
                mode != ReadMode::Chunks && walked ? RoundUpEven(kept[i].size) : kept[i].size;
            EXPECT_EQ(packets[i].size, size) << "frame " << i;
            // Every frame keeps its input position; ffprobe reports the payload's.
            EXPECT_EQ(packets[i].pos, kept[i].position + 8) << "frame " << i;
        }
    }

    const ProcessResult stream = Probe(ReadMode::Chunks,
                                       {"-select_streams", "v", "-show_entries",
                                        "stream=nb_frames,width,height", "-of", "compact=p=0"},
                                       dir / "fixed.avi");
    EXPECT_EQ(stream.exitStatus, 0);
    EXPECT_EQ(stream.err, "");
    std::map<std::string, std::string> fields =
        ParseCompactLine(stream.out.substr(0, stream.out.find('\n')));
    EXPECT_EQ(fields["nb_frames"], std::to_string(kept.size()));
    EXPECT_EQ(fields["width"], std::to_string(builder.Layout().width));
    EXPECT_EQ(fields["height"], std::to_string(builder.Layout().height));
}

std::string CaseName(const testing::TestParamInfo<CutCase>& row) {
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CutRecordingTest, testing::ValuesIn(cutCases), CaseName);

// The decoded pictures, one hash a frame, from ffmpeg's framemd5 output.
std::vector<std::string> DecodedFrameHashes(const std::vector<std::string>& input) {
    std::vector<std::string> argv = {ffmpeg, "-v", "error", "-xerror"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-f", "framemd5", "-"});
    const ProcessResult run = RunProcess(argv);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> hashes;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t comma = line.rfind(',');
        hashes.push_back(line.substr(line.find_first_not_of(' ', comma + 1)));
    }
    return hashes;
}

TEST(RealJpegRecordingTest, FfmpegDecodesEveryKeptFrameWithoutError) {
    TempDir dir;
    const ProcessResult made = RunProcess(
        {ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-frames:v",
         "30", "-c:v", "mjpeg", "-f", "image2", (dir / "f%03d.jpg").string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;

    RecordingLayout layout;
    layout.handler = "MJPG";
    layout.compression = "MJPG";
    layout.width = 160;
    layout.height = 120;
    layout.indexChunkLength = 512;
    layout.framesPerIndexChunk = 10;
    RecordingBuilder builder(layout);
    for (int i = 1; i <= 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.jpg", i);
        builder.AddFrame(i % 10 == 1, test_support::ReadFileBytes(dir / name));
    }
    // Cut inside the 25th frame: 20 frames listed by the recorder's index chunks, 4 walked.
    const FrameRecord& cutFrame = builder.Frames().at(24);
    const std::size_t kept = 24;
    test_support::WriteFileBytes(dir / "cut.avi",
                                 builder.CutAt(cutFrame.position + 8 + cutFrame.size / 2));
    std::uint32_t systemError = 99;
    ASSERT_EQ(RepairFile(dir / "cut.avi", dir / "fixed.avi", systemError, nullptr),
              RepairResult::Repaired);
    EXPECT_EQ(systemError, 0u);

    const ProcessResult decoded = RunProcess(
        {ffmpeg, "-v", "error", "-xerror", "-i", (dir / "fixed.avi").string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");

    for (ReadMode mode : {ReadMode::Chunks, ReadMode::OpenDmlIndex, ReadMode::LegacyIndex}) {
        SCOPED_TRACE(ModeName(mode));
        const ProcessResult counted =
            Probe(mode,
                  {"-count_frames", "-select_streams", "v", "-show_entries",
                   "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1"},
                  dir / "fixed.avi");
        EXPECT_EQ(counted.exitStatus, 0) << counted.err;
        EXPECT_EQ(counted.err, "");
        EXPECT_EQ(counted.out, std::to_string(kept) + "\n");
    }

    // The same pictures as the JPEG files they were made from, in order.
    const std::vector<std::string> original =
        DecodedFrameHashes({"-i", (dir / "f%03d.jpg").string(), "-frames:v", std::to_string(kept)});
    ASSERT_EQ(original.size(), kept);
    EXPECT_EQ(DecodedFrameHashes({"-i", (dir / "fixed.avi").string()}), original);
}

} // namespace
