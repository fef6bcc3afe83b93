// The movie data copied while the scan walks it, against the same repair that copies it
// after the scan: the same file, the same progress and polls, the same results and the
// same leftovers, whether the repair ends, is cancelled or meets a fault.

#include "engine/file_stream.h"
#include "engine/movie_data_copy.h"
#include "platform/file_io.h"
#include "platform/running_process.h"
#include "tests/faults/fault_walk.h"
#include "tests/support/engine_harness.h"
#include "tests/support/expected_repair.h"
#include "tests/support/recording_builder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace test_support;

namespace {

Bytes CutBy(const RecordingBuilder& builder, std::size_t bytesMissing) {
    return builder.CutAt(builder.Data().size() - bytesMissing);
}

void SetFrameSize(Bytes& bytes, const RecordingBuilder& builder, std::size_t frame,
                  std::uint32_t size) {
    ByteWriter w;
    w.bytes = std::move(bytes);
    w.PatchU32(builder.Frames().at(frame).position + 4, size);
    bytes = std::move(w.bytes);
}

// 45 frames with an index chunk after every tenth, cut inside the last frame. The index
// chunks are long enough for the copy beside the scan to move them.
RecordingBuilder Indexed45() {
    RecordingBuilder builder(RecordingLayout{.indexChunkLength = 4096, .framesPerIndexChunk = 10});
    for (std::size_t i = 0; i < 45; ++i)
        builder.AddFrame(i % 10 == 0,
                         PatternPayload(i, static_cast<std::uint32_t>(200 + 2 * (i % 37))));
    return builder;
}

// Index chunks, frames behind the last of them and damage among those: every stage of a
// repair has something to do.
Bytes DamagedInTheTail() {
    const RecordingBuilder b = Indexed45();
    Bytes input = CutBy(b, 10);
    SetFrameSize(input, b, 41, 0x7FFFFFF0);
    return input;
}

struct Outcome {
    RepairResult result = RepairResult::InvalidFormat;
    std::uint32_t systemError = 0xFFFFFFFF;
    bool outputExists = false;
    Bytes output;
    std::vector<std::string> leftovers; // names in the folder besides the input and output
    std::string events;
    std::vector<double> reports;
    RepairReport report;
};

Outcome Repair(const Bytes& input, CopyTiming timing, int cancelAtPoll = 0,
               const Bytes* oldCopy = nullptr) {
    TempDir dir;
    WriteFileBytes(dir / "in.avi", input);
    if (oldCopy != nullptr)
        WriteFileBytes(dir / "out.avi", *oldCopy);
    RecordingClient client(cancelAtPoll);
    Outcome outcome;
    outcome.result = RepairFile(dir / "in.avi", dir / "out.avi", outcome.systemError, &client,
                                &outcome.report, timing);
    outcome.outputExists = std::filesystem::exists(dir / "out.avi");
    if (outcome.outputExists)
        outcome.output = ReadFileBytes(dir / "out.avi");
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name != "in.avi" && name != "out.avi")
            outcome.leftovers.push_back(name);
    }
    EXPECT_EQ(ReadFileBytes(dir / "in.avi"), input) << "the input is never written";
    outcome.events = client.events;
    outcome.reports = client.reports;
    return outcome;
}

void ExpectSame(const Outcome& whileScanning, const Outcome& afterScanning) {
    EXPECT_EQ(whileScanning.result, afterScanning.result);
    EXPECT_EQ(whileScanning.systemError, afterScanning.systemError);
    EXPECT_EQ(whileScanning.outputExists, afterScanning.outputExists);
    EXPECT_EQ(whileScanning.output.size(), afterScanning.output.size());
    EXPECT_TRUE(whileScanning.output == afterScanning.output)
        << "first difference at " << FirstDifference(whileScanning.output, afterScanning.output);
    EXPECT_EQ(whileScanning.leftovers, std::vector<std::string>{});
    EXPECT_EQ(afterScanning.leftovers, std::vector<std::string>{});
    EXPECT_EQ(whileScanning.events, afterScanning.events);
    EXPECT_EQ(whileScanning.reports, afterScanning.reports);
    EXPECT_EQ(whileScanning.report.framesKept, afterScanning.report.framesKept);
    EXPECT_EQ(whileScanning.report.framesRecovered, afterScanning.report.framesRecovered);
    EXPECT_EQ(whileScanning.report.framesLost, afterScanning.report.framesLost);
    EXPECT_EQ(whileScanning.report.stretchesPassed, afterScanning.report.stretchesPassed);
    EXPECT_EQ(whileScanning.report.bytesPassed, afterScanning.report.bytesPassed);
    EXPECT_EQ(whileScanning.report.recoverableDataDropped,
              afterScanning.report.recoverableDataDropped);
}

struct LayoutCase {
    const char* name;
    std::function<Bytes()> input;
};

const LayoutCase layoutCases[] = {
    {"frames without an index chunk",
     [] {
         RecordingBuilder b(RecordingLayout{.indexChunkLength = 128, .framesPerIndexChunk = 0});
         b.AddFrames(8, 90, 2);
         return CutBy(b, 40);
     }},
    {"index chunks and no tail",
     [] {
         RecordingBuilder b(RecordingLayout{.indexChunkLength = 96, .framesPerIndexChunk = 4});
         b.AddFrames(13, 60, 3);
         return CutBy(b, 3);
     }},
    {"index chunks and tail frames, other chunks between them",
     [] {
         RecordingBuilder b(RecordingLayout{.indexChunkLength = 256, .framesPerIndexChunk = 5});
         for (std::size_t i = 0; i < 17; ++i) {
             b.AddFrame(i % 4 == 0, PatternPayload(i, 120));
             b.AddChunk("01wb", PatternPayload(i + 100, 33));
         }
         return CutBy(b, 50);
     }},
    // Stretches of 3 MB between index chunks: the copy takes them in several pieces.
    {"long stretches between index chunks",
     [] {
         RecordingBuilder b(RecordingLayout{.indexChunkLength = 4096, .framesPerIndexChunk = 100});
         b.AddFrames(650, 30000, 25);
         return CutBy(b, 1000);
     }},
    // Nothing but frames for 9 MB: the walk hands them over as it goes.
    {"a long tail without index chunks",
     [] {
         RecordingBuilder b(RecordingLayout{.indexChunkLength = 4096, .framesPerIndexChunk = 0});
         b.AddFrames(300, 30000, 25);
         return CutBy(b, 1000);
     }},
    {"a damaged header that the index chunk restores",
     [] {
         const RecordingBuilder b = Indexed45();
         Bytes input = CutBy(b, 10);
         SetFrameSize(input, b, 12, 0x7FFFFFF0);
         return input;
     }},
    {"damage behind the last index chunk, stepped over as JUNK", [] { return DamagedInTheTail(); }},
    // A move writes only as far as the chunk differs from the one the copy put in its
    // place. The reserved rest of the second and third chunks differs from the first's in
    // its middle, and the fourth's from the third's in its last byte.
    {"index chunks whose reserved rest differs from the one before",
     [] {
         const RecordingBuilder b = Indexed45();
         Bytes input = CutBy(b, 10);
         const std::vector<std::uint64_t>& chunks = b.IndexChunkPositions();
         EXPECT_EQ(chunks.size(), 4u);
         const std::size_t length = 4096;
         for (std::size_t k = 1; k < chunks.size(); ++k) {
             const std::size_t at = static_cast<std::size_t>(chunks[k]);
             input.at(at + (k == 3 ? length - 1 : length / 2)) = 0x77;
         }
         return input;
     }},
    // The walk goes on for megabytes past a header four bytes short, which the data then
    // ends at: the copy has gone further than the repaired file.
    {"data that ends behind bytes the walk had passed",
     [] {
         RecordingBuilder b(RecordingLayout{.indexChunkLength = 1024, .framesPerIndexChunk = 0});
         b.AddFrames(300, 30000, 25);
         Bytes input = CutBy(b, 1000);
         SetFrameSize(input, b, 5, 30000 - 4);
         return input;
     }},
};

class CopyDuringScanLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(CopyDuringScanLayouts, SameFileProgressAndReportAsCopyingAfterTheScan) {
    const Bytes input = GetParam().input();
    const Outcome whileScanning = Repair(input, CopyTiming::WhileScanning);
    const Outcome afterScanning = Repair(input, CopyTiming::AfterScanning);
    ASSERT_EQ(afterScanning.result, RepairResult::Repaired);
    ExpectSame(whileScanning, afterScanning);
    if (platform::ProcessorsAvailable() > 1) {
        EXPECT_GT(whileScanning.report.copiedDuringScan, 0u) << "the copy ran beside the scan";
    }
    EXPECT_EQ(afterScanning.report.copiedDuringScan, 0u);
}

// On one processor the copy would only take turns with the walk: the writer copies.
TEST(CopyDuringScan, OneProcessorCopiesAfterTheScan) {
    const Bytes input = DamagedInTheTail();
    const Outcome reference = Repair(input, CopyTiming::AfterScanning);
    ASSERT_EQ(reference.result, RepairResult::Repaired);
    TempDir dir;
    WriteFileBytes(dir / "in.avi", input);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t current;
        cpu_set_t one;
        CPU_ZERO(&one);
        if (::sched_getaffinity(0, sizeof current, &current) != 0)
            ::_exit(2);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &current)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        if (::sched_setaffinity(0, sizeof one, &one) != 0 || platform::ProcessorsAvailable() != 1)
            ::_exit(3);
        std::uint32_t error = 0xFFFFFFFF;
        RepairReport report;
        const RepairResult result =
            RepairFile(dir / "in.avi", dir / "out.avi", error, nullptr, &report);
        ::_exit(result == RepairResult::Repaired && error == 0 && report.copiedDuringScan == 0 ? 0
                                                                                               : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ReadFileBytes(dir / "out.avi") == reference.output);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CopyDuringScanLayouts, testing::ValuesIn(layoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& row) {
                             std::string name = row.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

TEST(CopyDuringScan, CancelledAtEveryPollAsWhenCopyingAfterTheScan) {
    const Bytes input = DamagedInTheTail();
    const Outcome all = Repair(input, CopyTiming::AfterScanning);
    ASSERT_EQ(all.result, RepairResult::Repaired);
    ASSERT_GT(all.report.stretchesPassed, 0u);
    const int polls = static_cast<int>(std::count(all.events.begin(), all.events.end(), 'p'));
    ASSERT_GE(polls, 40);
    bool scanCancelled = false;
    bool writeCancelled = false;
    for (int nth = 1; nth <= polls; ++nth) {
        SCOPED_TRACE("cancelled at poll " + std::to_string(nth));
        const Outcome whileScanning = Repair(input, CopyTiming::WhileScanning, nth);
        const Outcome afterScanning = Repair(input, CopyTiming::AfterScanning, nth);
        ASSERT_EQ(afterScanning.result, RepairResult::Cancelled);
        ExpectSame(whileScanning, afterScanning);
        // Whether the scan or the write stopped, nothing is left at the output's name.
        EXPECT_FALSE(afterScanning.outputExists);
        (afterScanning.reports.back() >= 50.0 ? writeCancelled : scanCancelled) = true;
    }
    EXPECT_TRUE(scanCancelled);
    EXPECT_TRUE(writeCancelled);
}

// Faults at every call of each kind, with the copy beside the scan and without it. Opens,
// closes, flushes and renames come in the same order either way, and each fault has the
// same outcome either way. Reads, writes and seeks differ, as the writer steps over what
// was copied, and so do kernel copies; whichever fails, the input stays as it is, nothing
// unfinished is left under any name, an old copy stays, and only the repaired file ever
// takes the output's name. A failed kernel copy only leaves the bytes to the writer.
TEST(CopyDuringScan, FaultsAtEveryCallAsWhenCopyingAfterTheScan) {
    const Bytes input = DamagedInTheTail();
    const Bytes oldCopy{'o', 'l', 'd'};
    const Outcome reference = Repair(input, CopyTiming::AfterScanning);
    ASSERT_EQ(reference.result, RepairResult::Repaired);
    const std::uint32_t eio = platform::SystemErrorFromErrno(EIO);
    using platform::fault_injection::KernelCopies;
    for (const Operation operation :
         {Operation::Read, Operation::Write, Operation::Seek, Operation::Copy, Operation::Open,
          Operation::Close, Operation::Flush, Operation::Rename}) {
        const bool sameCalls = operation == Operation::Open || operation == Operation::Close ||
                               operation == Operation::Flush || operation == Operation::Rename;
        for (const CopyTiming timing : {CopyTiming::WhileScanning, CopyTiming::AfterScanning}) {
            int walked = 0;
            for (const bool overOldCopy : {false, true}) {
                const Bytes* old = overOldCopy ? &oldCopy : nullptr;
                for (int nth = 1;; ++nth) {
                    SCOPED_TRACE(std::string(OperationName(operation)) + " #" +
                                 std::to_string(nth) +
                                 (timing == CopyTiming::WhileScanning ? " while scanning"
                                                                      : " after the scan") +
                                 (overOldCopy ? " over an old copy" : ""));
                    Outcome outcome;
                    bool fired = false;
                    {
                        const ArmedFault armed(operation, nth, EIO, KernelCopies::On);
                        outcome = Repair(input, timing, 0, old);
                        fired = platform::fault_injection::Fired();
                    }
                    if (!fired)
                        break;
                    ++walked;
                    EXPECT_EQ(outcome.leftovers, std::vector<std::string>{});
                    if (sameCalls && timing == CopyTiming::WhileScanning) {
                        const ArmedFault armed(operation, nth, EIO, KernelCopies::On);
                        ExpectSame(outcome, Repair(input, CopyTiming::AfterScanning, 0, old));
                    }
                    // A seek after the last write has no effect on the data.
                    if (operation == Operation::Copy || outcome.result == RepairResult::Repaired) {
                        ASSERT_EQ(outcome.result, RepairResult::Repaired);
                        EXPECT_EQ(outcome.systemError, 0u);
                        EXPECT_TRUE(outcome.output == reference.output);
                        EXPECT_EQ(outcome.events, reference.events);
                        continue;
                    }
                    ASSERT_TRUE(outcome.result == RepairResult::ErrorRead ||
                                outcome.result == RepairResult::ErrorSave);
                    EXPECT_EQ(outcome.systemError, eio);
                    if (overOldCopy)
                        EXPECT_EQ(outcome.output, oldCopy);
                    else
                        EXPECT_FALSE(outcome.outputExists);
                }
            }
            // Copying after the scan, only stretches longer than this recording's are
            // copied in the kernel.
            if (operation != Operation::Copy || timing == CopyTiming::WhileScanning) {
                EXPECT_GT(walked, 0) << OperationName(operation);
            }
        }
    }
}

// Analyses and writes `input` from `dir`/`name` with the copy beside the scan, on `mender`,
// and gives the repaired bytes.
Bytes RepairWithCopy(CClipMender& mender, const TempDir& dir, const std::string& name,
                     const Bytes& input) {
    WriteFileBytes(dir / name, input);
    platform::File source = platform::File::OpenForReading(dir / name);
    platform::File copySource = platform::File::OpenForReading(dir / name);
    platform::File target = platform::File::CreateForWriting(dir / (name + ".out"));
    EXPECT_TRUE(source.IsOpen() && copySource.IsOpen() && target.IsOpen());
    {
        CMovieDataCopy copy(copySource.Handle(), target.Handle());
        CFileIstreamAdapter in(source.Handle());
        CFileOstreamAdapter out(target.Handle());
        std::uint32_t error = 0;
        EXPECT_EQ(mender.Analyse(in, error, nullptr, &copy), RepairResult::Repaired);
        EXPECT_EQ(mender.Write(out, error, nullptr), RepairResult::Repaired);
        out.flush();
        copy.Stop();
        mender.writer.reset();
    }
    target = {};
    return ReadFileBytes(dir / (name + ".out"));
}

// Whatever a first repair left in the mender, a second one on the same object writes the
// same file as a fresh mender does. The copy moves each index chunk over the one before it
// and writes only the bytes that differ from that one, so the chunk the first repair moved
// last must be forgotten: here it sat exactly where the second file's first slot is (the
// second file's colour table makes its headers longer).
TEST(CopyDuringScan, SecondRepairOnTheSameMenderAsOnAFreshOne) {
    TempDir dir;
    const RecordingBuilder first = IndexedRecording(4096, 508, 520, 16);
    const std::uint64_t lastMoved = first.IndexChunkPositions().at(0);
    RecordingLayout longerHeaders = first.Layout();
    longerHeaders.clrUsed = static_cast<std::uint32_t>(
        (lastMoved - first.MovieStart() + 4096 + ColourTableLengthOf(first.Layout())) / 4);
    RecordingBuilder second(longerHeaders);
    second.AddFrames(520, 16);
    ASSERT_EQ(second.MovieStart() - 4096, lastMoved);

    CClipMender reused;
    RepairWithCopy(reused, dir, "first.avi", CutBy(first, 10));
    const Bytes again = RepairWithCopy(reused, dir, "second.avi", CutBy(second, 10));
    CClipMender fresh;
    const Bytes once = RepairWithCopy(fresh, dir, "fresh.avi", CutBy(second, 10));
    ASSERT_FALSE(once.empty());
    EXPECT_TRUE(again == once);
    EXPECT_EQ(reused.found.frameCount, fresh.found.frameCount);
}

} // namespace
