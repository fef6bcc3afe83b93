#include "tests/support/avi_reader.h"
#include "tests/support/engine_harness.h"
#include "tests/support/expected_repair.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace AVIFormat;
using namespace test_support;

namespace {

// The repaired file of a recording cut at `cut`, built straight from its layout.
Bytes ExpectedRepair(const RecordingBuilder& builder, std::size_t cut) {
    return ExpectedRepairedFile(builder, builder.CutAt(cut), MovieOfCut(builder, cut));
}

RecordingLayout Layout(std::uint32_t length, std::uint32_t framesPerIndexChunk,
                       std::uint32_t clrUsed = 0) {
    RecordingLayout layout;
    layout.indexChunkLength = length;
    layout.framesPerIndexChunk = framesPerIndexChunk;
    layout.clrUsed = clrUsed;
    return layout;
}

} // namespace

TEST(OutputWriter, RepairedBytesForEveryLayout) {
    RecordingBuilder noIndex(Layout(128, 0, 2));
    noIndex.AddFrames(5, 90, 2).AddFrame(false, PatternPayload(5, 77)).AddFrames(3, 90);
    RecordingBuilder indexNoTail(Layout(96, 4));
    indexNoTail.AddFrames(12, 60, 3).AddFrames(1, 60);
    RecordingBuilder indexAndTail(Layout(96, 4, 1));
    indexAndTail.AddFrames(9, 60, 3).AddFrame(false, PatternPayload(9, 61)).AddFrames(3, 60);
    RecordingLayout recorder = Layout(256, 10);
    recorder.handler = "TVKX";
    RecordingBuilder recorderCodec(recorder);
    recorderCodec.AddFrames(25, 200, 5);

    const struct {
        const char* name;
        const RecordingBuilder& builder;
        std::size_t cut;
        std::uint32_t expectedFrames;
    } cases[] = {
        {"no index chunk met", noIndex, noIndex.Data().size() - 40, 8},
        {"index chunks and no tail", indexNoTail, indexNoTail.Data().size() - 3, 12},
        {"index chunks and tail frames", indexAndTail, indexAndTail.Data().size() - 1, 12},
        {"recorder codec, cut inside an index chunk", recorderCodec,
         recorderCodec.IndexChunkPositions()[1] + 100, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClient client;
        const RepairOutcome outcome = RepairBytes(c.builder.CutAt(c.cut), &client);
        ASSERT_EQ(outcome.result, RepairResult::Repaired);
        EXPECT_EQ(outcome.systemError, 0u);
        const Bytes expected = ExpectedRepair(c.builder, c.cut);
        EXPECT_EQ(outcome.output.size(), expected.size());
        EXPECT_TRUE(outcome.output == expected)
            << c.name << ": first difference at " << FirstDifference(outcome.output, expected);
        EXPECT_EQ(LoadU32(outcome.output, 24 + 8 + 16), c.expectedFrames);
    }
}

TEST(OutputWriter, HeaderFieldsAndIndexesOfARepairedFile) {
    RecordingBuilder builder(Layout(256, 10));
    builder.AddFrames(25, 100, 4);
    const RepairOutcome outcome = RepairBytes(builder.CutAt(builder.Data().size() - 20));
    ASSERT_EQ(outcome.result, RepairResult::Repaired);
    const Bytes& out = outcome.output;
    EXPECT_EQ(LoadU32(out, 32 + 12), 0x810u) << "avih flags";
    EXPECT_EQ(LoadU32(out, 108 + 24), 10000000u) << "strh rate";
    const std::size_t dmlh = 212 + 256 + 12;
    EXPECT_EQ(LoadFourCC(out, dmlh), "dmlh");
    EXPECT_EQ(LoadU32(out, dmlh + 4), 248u);
    EXPECT_EQ(LoadU32(out, dmlh + 8), 24u);
    EXPECT_TRUE(std::all_of(out.begin() + dmlh + 12, out.begin() + dmlh + 256,
                            [](auto b) { return b == 0; }));
    EXPECT_EQ(LoadFourCC(out, dmlh + 256 + 8), "movi");
    EXPECT_EQ(dmlh + 256 + 12, builder.MovieStart() - 256)
        << "headers end where the movie data begins";

    // Every "idx1" entry points at its frame's chunk in the repaired file.
    const std::uint32_t n = LoadU32(out, 24 + 8 + 16);
    const std::size_t idx1 = out.size() - 8 - 16 * n;
    ASSERT_EQ(LoadFourCC(out, idx1), "idx1");
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t offset = LoadU32(out, idx1 + 8 + 16 * i + 8);
        EXPECT_EQ(LoadFourCC(out, offset), LoadFourCC(out, idx1 + 8 + 16 * i)) << i;
        EXPECT_EQ(LoadU32(out, offset + 4), LoadU32(out, idx1 + 8 + 16 * i + 12)) << i;
    }
}

TEST(OutputWriter, WriteProgressFollowsTheSegments) {
    RecordingBuilder withTail(Layout(128, 5));
    withTail.AddFrames(13, 100);
    RecordingBuilder withoutTail(Layout(128, 5));
    withoutTail.AddFrames(10, 100);
    for (const RecordingBuilder* builder : {&withTail, &withoutTail}) {
        RecordingClient client;
        AnalysedInput in(builder->Data(), &client);
        ASSERT_EQ(in.result, RepairResult::Repaired);
        const std::size_t scanReports = client.reports.size();
        const int scanPolls = client.polls;
        TempDir out;
        platform::File file = platform::File::CreateForWriting(out / "o.avi");
        CFileOstreamAdapter stream(file.Handle());
        std::uint32_t error = 99;
        ASSERT_EQ(in.mender.Write(stream, error, &client), RepairResult::Repaired);
        EXPECT_EQ(error, 0u);
        const std::vector<double> write(client.reports.begin() +
                                            static_cast<std::ptrdiff_t>(scanReports),
                                        client.reports.end());
        const double projected = static_cast<double>(in.mender.found.projectedOutputSize);
        ASSERT_GE(write.size(), 2u);
        // One report per index chunk segment: out = the end of the copied data.
        for (std::size_t i = 0; i < 2; ++i) {
            const double outEnd = static_cast<double>(builder->IndexChunkPositions()[i]);
            EXPECT_DOUBLE_EQ(write[i], 50.0 + 50.0 * outEnd / projected);
        }
        if (builder == &withTail) {
            ASSERT_EQ(write.size(), 3u);
            EXPECT_EQ(write.back(), 100.0);
            EXPECT_EQ(client.polls - scanPolls, 2) << "no poll after the closing 100.0";
        } else {
            ASSERT_EQ(write.size(), 2u);
            EXPECT_LT(write.back(), 100.0);
            EXPECT_EQ(client.polls - scanPolls, 2);
        }
    }
}

TEST(OutputWriter, FailuresAndWhatTheyLeaveBehind) {
    RecordingLayout oddGap = Layout(128, 0);
    oddGap.headerSlack = 1;
    RecordingBuilder oddGapBuilder(oddGap);
    oddGapBuilder.AddFrames(3, 50);
    RecordingLayout shifted = Layout(128, 2);
    shifted.headerSlack = 2;
    RecordingBuilder shiftedBuilder(shifted);
    shiftedBuilder.AddFrames(3, 50);
    RecordingBuilder tooManyIndexChunks(Layout(64, 4));
    tooManyIndexChunks.AddFrames(12, 50);

    // The first frame right behind the stream format: no room for the headers.
    ByteWriter tight;
    tight.FourCC("RIFF")
        .U32(0)
        .FourCC("AVI ")
        .FourCC("strh")
        .U32(56)
        .FourCC("vids")
        .FourCC("MJPG")
        .Zeros(48);
    tight.FourCC("strf").U32(40).U32(40).Zeros(36).FourCC("JUNK").U32(200).Zeros(200);
    tight.FourCC("00db").U32(10).Zeros(10);

    const struct {
        const char* name;
        Bytes content;
        std::size_t outputSize; // what the writer had written when it stopped
    } cases[] = {
        {"computed gap with an odd remainder", oddGapBuilder.Data(), 480 + 128},
        {"headers longer than the recorder's", shiftedBuilder.Data(), 480 + 128},
        {"gap before the first frame under 280 bytes", tight.bytes, 212},
        {"index chunks do not fit the super index", tooManyIndexChunks.Data(), 212},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(RepairBytes(c.content).outputExists) << "the repair job removes it";
        const RepairOutcome outcome = WriteBytes(c.content);
        EXPECT_EQ(outcome.result, RepairResult::InvalidFormat);
        EXPECT_EQ(outcome.systemError, platform::error_code::InvalidData);
        EXPECT_EQ(outcome.output.size(), c.outputSize);
        EXPECT_EQ(LoadU32(outcome.output, 4), 0u) << c.name << ": RIFF size left unpatched";
    }
}

// A tail longer than one index chunk lists takes further index chunks behind the data, as
// many as the super index has room for: with 64-byte chunks four frames each, in two. What
// no index could list is cut off, and counted as lost.
TEST(OutputWriter, TailLongerThanOneIndexChunkListsTakesMoreBehindTheData) {
    const struct {
        std::size_t frames;
        std::uint32_t kept;
    } cases[] = {{5, 5}, {8, 8}, {9, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        RecordingBuilder builder(Layout(64, 0));
        builder.AddFrames(c.frames, 50);
        AnalysedInput in(builder.Data());
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.mender.found.frameCount, c.kept);
        EXPECT_EQ(in.mender.found.plan.framesLost, c.frames - c.kept);
        EXPECT_TRUE(in.mender.found.plan.junkSpans.empty());

        TempDir dir;
        WriteFileBytes(dir / "in.avi", builder.Data());
        std::uint32_t systemError = 99;
        ASSERT_EQ(RepairFile(dir / "in.avi", dir / "out.avi", systemError, nullptr, nullptr),
                  RepairResult::Repaired);
        const AviFile file = ReadAviFile(dir / "out.avi");
        EXPECT_EQ(IndexFaults(dir / "out.avi", file), std::vector<std::string>{});
        const std::vector<ChunkAt> frames = Frames(file);
        ASSERT_EQ(frames.size(), c.kept);
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].position, builder.Frames()[i].position);
    }
}

TEST(OutputWriter, CancelAfterTheFirstSegmentLeavesAnUnfinishedFile) {
    RecordingBuilder builder(Layout(128, 5));
    builder.AddFrames(17, 100);
    // Scan: one poll per chunk (17 frames, 3 index chunks); then the first write poll.
    RecordingClient client(20 + 1);
    const RepairOutcome outcome = WriteBytes(builder.Data(), &client);
    EXPECT_EQ(outcome.result, RepairResult::Cancelled);
    EXPECT_EQ(outcome.systemError, 0u);
    ASSERT_TRUE(outcome.outputExists);
    const Bytes& out = outcome.output;
    EXPECT_EQ(LoadU32(out, 4), 0u) << "RIFF size";
    const std::size_t movi = builder.MovieStart() - 128 - 12;
    EXPECT_EQ(LoadFourCC(out, movi + 8), "movi");
    EXPECT_EQ(LoadU32(out, movi + 4), 0u) << "movi size";
    EXPECT_EQ(out.size(), builder.IndexChunkPositions()[0]) << "the first segment, and no idx1";
}

TEST(OutputWriter, FailedWritesAndReadsWhileWriting) {
    RecordingBuilder builder(Layout(128, 5));
    builder.AddFrames(12, 100);

    { // output that cannot be written
        AnalysedInput in(builder.Data());
        ASSERT_EQ(in.result, RepairResult::Repaired);
        WriteFileBytes(in.dir / "ro.avi", {});
        platform::File readOnly = platform::File::OpenForReading(in.dir / "ro.avi");
        CFileOstreamAdapter stream(readOnly.Handle());
        std::uint32_t error = 0;
        EXPECT_EQ(in.mender.Write(stream, error, nullptr), RepairResult::ErrorSave);
        EXPECT_EQ(error, platform::error_code::InvalidHandle);
    }
    { // input shrinks between analysis and writing
        AnalysedInput in(builder.Data());
        ASSERT_EQ(in.result, RepairResult::Repaired);
        ASSERT_EQ(::truncate(in.path.c_str(), static_cast<off_t>(builder.IndexChunkPositions()[1])),
                  0);
        platform::File out = platform::File::CreateForWriting(in.dir / "out.avi");
        CFileOstreamAdapter stream(out.Handle());
        std::uint32_t error = 0;
        EXPECT_EQ(in.mender.Write(stream, error, nullptr), RepairResult::ErrorRead);
        EXPECT_EQ(error, platform::error_code::HandleEof);
    }
}

TEST(OutputWriter, NullClientWritesTheSameFile) {
    RecordingBuilder builder(Layout(128, 5));
    builder.AddFrames(13, 100);
    RecordingClient client;
    const RepairOutcome withClient = RepairBytes(builder.Data(), &client);
    const RepairOutcome withoutClient = RepairBytes(builder.Data(), nullptr);
    ASSERT_EQ(withoutClient.result, RepairResult::Repaired);
    EXPECT_TRUE(withClient.output == withoutClient.output);
    EXPECT_FALSE(client.reports.empty());
}
