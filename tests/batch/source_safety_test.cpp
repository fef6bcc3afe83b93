// What a run must never do to a recording: write over one that waits for its turn,
// delete one whose repaired copy lacks frames it still holds, or one that changed while
// it was repaired.

#include "tests/batch/batch_harness.h"
#include "tests/support/avi_reader.h"
#include "tests/support/sparse_recording.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

// 42 frames with an index chunk after every fifth.
RecordingBuilder Recording(std::uint32_t frameSize = 100) {
    return IndexedRecording(256, 5, 42, frameSize);
}

// The first 31 frames of that recording, a chunk, and the rest.
RecordingBuilder WithChunkAfterFrame31(const std::string& id, const Bytes& payload) {
    RecordingBuilder builder = IndexedRecording(256, 5, 31, 100);
    builder.AddChunk(id, payload).AddFrames(11, 100);
    return builder;
}

Bytes CutOff(const RecordingBuilder& builder) {
    return builder.CutAt(builder.Data().size() - 10);
}

// The cut-off recording with the size field of the chunk at `position` replaced.
Bytes WithSizeAt(const RecordingBuilder& builder, std::uint64_t position, std::uint32_t size) {
    ByteWriter bytes;
    bytes.bytes = CutOff(builder);
    bytes.PatchU32(position + 4, size);
    return bytes.bytes;
}

} // namespace

TEST(SourceSafety, AnOutputNamingALaterSourceIsNeverWritten) {
    enum class Naming { SamePath, HardLink, SymbolicLink };
    const struct {
        const char* name;
        Naming naming;
    } cases[] = {
        {"the same path", Naming::SamePath},
        {"a hard link", Naming::HardLink},
        {"a symbolic link", Naming::SymbolicLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch b;
        b.job.deleteSources = true;
        b.job.askBeforeOverwrite = false; // overwriting allowed
        const Bytes other = SmallCutOffRecording(14);
        const std::wstring x = b.Source("x.avi", SmallCutOffRecording(12));
        std::wstring victim;
        if (c.naming == Naming::SamePath) {
            // The output of x.avi is x_fixed.avi in the same folder: another recording.
            b.job.destinationDir = platform::WideFromPath(b.dir / "src");
            victim = b.Source("x_fixed.avi", other);
        } else {
            victim = b.Source("y.avi", other);
            const auto output = b.dir / "out" / "x_fixed.avi";
            if (c.naming == Naming::HardLink)
                std::filesystem::create_hard_link(b.dir / "src" / "y.avi", output);
            else
                std::filesystem::create_symlink(b.dir / "src" / "y.avi", output);
        }
        b.Run({x, victim});
        EXPECT_EQ(ReadFileBytes(platform::PathFromWide(victim)), other);
        EXPECT_TRUE(std::filesystem::exists(platform::PathFromWide(x))) << "x.avi was not repaired";
        ASSERT_EQ(b.view.skipped.size(), 1u);
        EXPECT_EQ(b.view.skipped[0].first, x);
        EXPECT_EQ(b.view.skipped[0].second, SkipReason::OutputIsASource);
        EXPECT_TRUE(b.job.hadErrors);
        const auto skippedAt = std::find(b.job.log.begin(), b.job.log.end(), L"Cancelled.");
        ASSERT_NE(skippedAt, b.job.log.begin());
        ASSERT_NE(skippedAt, b.job.log.end());
        EXPECT_EQ(*(skippedAt - 1), x) << "the line before names the skipped file";
        EXPECT_EQ(*(skippedAt + 1), L"");
    }
}

// Damage that the recorder's own index chunks account for costs nothing, and the source
// may go; a repair that lost frames to damage, or that stopped at damage with whole frames
// behind it, keeps its source, as a copy without any frame does.
TEST(SourceSafety, ARepairThatLostFramesKeepsItsSource) {
    const RecordingBuilder builder = Recording();
    const auto& frames = builder.Frames();
    // Frames 40 to 42 follow the last index chunk, with nothing to say which frames the
    // damage there held.
    const RecordingBuilder withTail = IndexedRecording(256, 5, 44, 100);
    const std::uint64_t tailFrame = withTail.Frames()[41].position;
    // A chunk that claims more than the file holds, between frames 30 and 31.
    const RecordingBuilder withList = WithChunkAfterFrame31("LIST", Bytes(20, 'l'));
    const RecordingBuilder withAudio = WithChunkAfterFrame31("01wb", Bytes(21, 'a'));
    // Frame 31 ends a stretch: the chunk follows it at once.
    const std::uint64_t chunkAt = withList.Frames()[30].position + 8 + 100;

    const std::wstring keptDataLeft = L": it holds frames past damage that its repaired copy lacks.";
    const std::wstring keptNoFrame = L": its repaired copy holds no frame.";
    const struct {
        const char* name;
        Bytes content;
        std::wstring recovery;    // the line about the damage; empty: none
        std::wstring keptBecause; // empty: the source goes
    } cases[] = {
        {"a size past the end in frame 21", WithSizeAt(builder, frames[20].position, 0x7FFFFFF0),
         L"Recovered 21 frame(s) past damage; none was lost.", L""},
        {"a size past the end in the first frame",
         WithSizeAt(builder, frames[0].position, 0x7FFFFFF0),
         L"Recovered 41 frame(s) past damage; none was lost.", L""},
        {"a LIST claiming past the end", WithSizeAt(withList, chunkAt, 0x40000000),
         L"Recovered 10 frame(s) past damage; none was lost.", L""},
        {"an odd-sized chunk claiming past the end", WithSizeAt(withAudio, chunkAt, 0x40000001),
         L"Recovered 10 frame(s) past damage; none was lost.", L""},
        // One whole frame and a cut one behind the damage are too few headers to believe
        // so near the end of the file.
        {"a size past the end behind the last index chunk",
         WithSizeAt(withTail, tailFrame, 0x7FFFFFF0),
         L"Damage ended the data that could be kept; the frames behind it were dropped.",
         keptDataLeft},
        // The frame whose size falls short goes, not the frames behind it.
        {"a size that stops the walk four bytes short of the next frame",
         WithSizeAt(withTail, tailFrame, 96),
         L"Recovered 0 frame(s) past damage; at least 1 frame(s) lost.\n"
         L"Damage ended the data that could be kept; the frames behind it were dropped.",
         keptDataLeft},
        {"a cut in the last frame", CutOff(builder), L"", L""},
        {"a cut right behind the headers", builder.CutAt(builder.MovieStart() + 50), L"",
         keptNoFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch b;
        b.job.deleteSources = true;
        const std::wstring damaged = b.Source("a.avi", c.content);
        const std::wstring later = b.Source("b.avi", SmallCutOffRecording());
        b.Run({damaged, later});
        Lines log{damaged};
        for (std::wstring_view rest = c.recovery; !rest.empty();) {
            const std::size_t end = std::min(rest.find(L'\n'), rest.size());
            log.emplace_back(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        if (c.keptBecause.empty()) {
            EXPECT_FALSE(b.job.hadErrors) << testing::PrintToString(b.job.log);
            EXPECT_FALSE(std::filesystem::exists(platform::PathFromWide(damaged)));
            log.insert(log.end(),
                       {L"Deleting file " + damaged + L".", L"Moved to the Trash: " + damaged});
            EXPECT_EQ(Lines(b.job.log.begin(),
                            b.job.log.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(log.size(), b.job.log.size()))),
                      log);
            continue;
        }
        log.insert(log.end(), {L"Kept " + damaged + c.keptBecause, later, L"Repair finished."});
        EXPECT_EQ(b.job.log, log);
        EXPECT_TRUE(b.job.hadErrors);
        EXPECT_EQ(ReadFileBytes(platform::PathFromWide(damaged)), c.content);
        EXPECT_TRUE(std::filesystem::exists(platform::PathFromWide(later)))
            << "nothing later in the run is deleted either";
        EXPECT_TRUE(std::filesystem::exists(b.dir / "out" / "a_fixed.avi"))
            << "the repaired copy stays as it was written";
    }
}

TEST(SourceSafety, ASourceThatChangedDuringItsRepairIsKept) {
    enum class Change { Appended, RewrittenInPlace };
    for (const Change change : {Change::Appended, Change::RewrittenInPlace}) {
        SCOPED_TRACE(change == Change::Appended ? "appended" : "rewritten in place");
        Batch b;
        b.job.deleteSources = true;
        const Bytes content = CutOff(Recording(1000));
        const std::wstring source = b.Source("a.avi", content);
        const auto path = b.dir / "src" / "a.avi";
        bool changed = false;
        // Halfway through the copy, as a recorder that still appends would.
        b.view.onFilePosition = [&](int position) {
            if (changed || position < IRepairRunView::ProgressRange * 3 / 4)
                return;
            changed = true;
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out |
                                        (change == Change::Appended ? std::ios::app
                                                                    : std::ios::openmode{}));
            file.write("00dc", 4);
        };
        b.Run({source});
        ASSERT_TRUE(changed);
        EXPECT_EQ(b.job.log, (Lines{source,
                                    L"Kept " + source + L": it changed while it was being repaired.",
                                    L"Repair finished."}));
        EXPECT_TRUE(b.job.hadErrors);
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

// Counts past 32 bits once wrapped, and a recording past 4 GiB became a small file that
// was reported as repaired and freed its source. The recordings are sparse, 4.7 GiB each.
TEST(SourceSafety, ARecordingPastFourGibibytesIsRepairedWhole) {
    const struct {
        const char* name;
        std::uint32_t framesPerIndexChunk;
    } cases[] = {
        {"all of it after the last index chunk", 0},
        {"index chunks all along", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch b;
        b.job.deleteSources = true;
        SparseRecording spec;
        spec.layout.indexChunkLength = 1024;
        spec.layout.framesPerIndexChunk = c.framesPerIndexChunk;
        spec.frameSizes = SameSizes(75, 64u << 20);
        spec.cut = 1000;
        const auto path = b.dir / "src" / "long.avi";
        const WrittenRecording written = WriteSparseRecording(path, spec);
        ASSERT_GT(written.size, std::uint64_t{9} << 29);
        const std::wstring source = platform::WideFromPath(path);
        b.Run({source});
        EXPECT_EQ(b.job.log, (Lines{source, L"Deleting file " + source + L".",
                                    L"Moved to the Trash: " + source, L"Repair finished."}));
        const auto output = b.dir / "out" / "long_fixed.avi";
        const AviFile file = ReadAviFile(output);
        EXPECT_EQ(IndexFaults(output, file), std::vector<std::string>{});
        EXPECT_EQ(Frames(file).size(), written.frames.size());
        EXPECT_GT(file.riffs.size(), 4u);
    }
}

TEST(SourceSafety, AFailedDeletionIsReportedToTheFrontEnd) {
    Batch b;
    b.job.deleteSources = true;
    const std::wstring a = b.Source("a.avi", SmallCutOffRecording());
    b.view.onFilePosition = [&](int position) {
        if (position == IRepairRunView::ProgressRange)
            std::filesystem::remove(b.dir / "src" / "a.avi");
    };
    b.Run({a});
    EXPECT_TRUE(b.run.DeletionFailed());
    EXPECT_FALSE(b.job.hadErrors) << "the repair itself went well";
}

// Audio blocks between the recorder's frames are copied but not declared: no player
// plays them from the copy, so the log says so, and the source stays for them.
TEST(SourceSafety, ASourceWithAudioItsCopyDoesNotDeclareIsKept) {
    for (const bool deleteSources : {false, true}) {
        SCOPED_TRACE(deleteSources ? "deleting sources" : "keeping sources");
        Batch b;
        b.job.deleteSources = deleteSources;
        const std::wstring source =
            b.Source("a.avi", CutOff(WithChunkAfterFrame31("01wb", Bytes(64, 7))));
        b.Run({source});
        Lines expected = {source,
                          L"Audio or another stream lies between the frames, in a format the "
                          L"headers no longer say: the repaired copy keeps its bytes but does not "
                          L"declare it, so only the source plays it."};
        if (deleteSources)
            expected.push_back(L"Kept " + source +
                               L": it holds audio or another stream between its frames that its "
                               L"repaired copy does not declare.");
        expected.push_back(L"Repair finished.");
        EXPECT_EQ(b.job.log, expected);
        EXPECT_TRUE(std::filesystem::exists(b.dir / "src" / "a.avi"));
        EXPECT_TRUE(std::filesystem::exists(b.dir / "out" / "a_fixed.avi"));
    }
}

// Between putting the copy in place and deleting the source, another run or program may
// put its own file at the copy's name: the source then goes only if its copy is still
// there, and one that changed meanwhile is never deleted, whatever has its name.
TEST(SourceSafety, ASourceGoesOnlyWhileItsCopyIsInPlaceAndItIsUnchanged) {
    enum class Meanwhile { CopyReplaced, SourceReplaced };
    for (const Meanwhile meanwhile : {Meanwhile::CopyReplaced, Meanwhile::SourceReplaced}) {
        SCOPED_TRACE(meanwhile == Meanwhile::CopyReplaced ? "copy replaced" : "source replaced");
        Batch b;
        b.job.deleteSources = true;
        const Bytes content = CutOff(Recording());
        const std::wstring source = b.Source("a.avi", content);
        const Bytes other{'o', 't', 'h', 'e', 'r'};
        const std::filesystem::path replaced = meanwhile == Meanwhile::CopyReplaced
                                                   ? b.dir / "out" / "a_fixed.avi"
                                                   : b.dir / "src" / "a.avi";
        b.view.onSourceDone = [&] {
            WriteFileBytes(b.dir / "other.avi", other);
            std::filesystem::rename(b.dir / "other.avi", replaced);
        };
        b.Run({source});
        const std::wstring reason = meanwhile == Meanwhile::CopyReplaced
                                        ? L": another file has taken the place of its repaired copy."
                                        : L": it changed while it was being repaired.";
        EXPECT_EQ(b.job.log, (Lines{source, L"Kept " + source + reason, L"Repair finished."}));
        EXPECT_EQ(ReadFileBytes(replaced), other);
        EXPECT_TRUE(b.job.hadErrors);
    }
}

// A file name can hold a line feed or a terminal's escape: in the log it is written out,
// so that one name is one line and shows as what it is.
TEST(SourceSafety, ControlCharactersInNamesAreEscapedInTheLog) {
    Batch b;
    const std::wstring source = b.Source("a\nb\x1b[2J.avi", CutOff(Recording()));
    b.Run({source});
    const std::wstring folder = platform::WideFromPath(b.dir / "src");
    EXPECT_EQ(b.job.log, (Lines{folder + L"/a\\nb\\x1b[2J.avi", L"Repair finished."}));
    EXPECT_TRUE(std::filesystem::exists(b.dir / "out" / "a\nb\x1b[2J_fixed.avi"));
}
