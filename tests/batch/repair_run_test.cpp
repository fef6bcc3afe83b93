#include "tests/batch/batch_harness.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

Bytes CutInHeader() {
    return RecordingBuilder().AddFrames(2, 10).CutAt(140);
}

} // namespace

TEST(RepairRun, OutputPaths) {
    const struct {
        const wchar_t* destination;
        const wchar_t* source;
        const wchar_t* output;
    } cases[] = {
        {L"/data/out", L"/rec/call 7.avi", L"/data/out/call 7_fixed.avi"},
        {L"/o", L"/rec/a.b.avi", L"/o/a.b_fixed.avi"},
        {L"/o", L"/rec/noext", L"/o/noext_fixed.avi"},
        {L"/o", L"/rec.d/clip", L"/o/clip_fixed.avi"},
        {L"/o", L"/rec/back\\slash.avi", L"/o/back\\slash_fixed.avi"},
        {L"/", L"/rec/a.avi", L"/a_fixed.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.source));
        EXPECT_EQ(BuildOutputPath(c.destination, c.source), c.output);
    }
}

TEST(RepairRun, LogLinesForEveryOutcome) {
    Batch b;
    const std::wstring repaired = b.Source("1-repaired.avi", SmallCutOffRecording());
    const std::wstring intact = b.Source("2-intact.avi", IntactRecording(2, 10));
    const std::wstring invalid = b.Source("3-invalid.avi", Bytes(500, 'x'));
    const std::wstring cut = b.Source("4-cut.avi", CutInHeader());
    const std::wstring missing = platform::WideFromPath(b.dir / "src" / "5-missing.avi");
    const std::wstring blocked = b.Source("6-blocked.avi", SmallCutOffRecording());
    std::filesystem::create_directory(b.dir / "out" / "6-blocked_fixed.avi");

    b.Run({repaired, intact, invalid, cut, missing, blocked});
    EXPECT_EQ(b.job.log, (Lines{
                             repaired,
                             intact,
                             L"This file appears to be valid. No action required.",
                             invalid,
                             L"Invalid input file format.",
                             L"This is not an AVI file, and its first megabytes hold no Harvane "
                             L"screen recording. Nothing was written.",
                             cut,
                             L"Invalid input file format.",
                             L"This file ends inside its headers, before its first frame: it "
                             L"holds nothing to repair. Nothing was written.",
                             missing,
                             L"Error 0x00000002 while reading input file.",
                             blocked,
                             L"Error 0x00000005 while saving output file.",
                             L"Repair finished.",
                         }));
    EXPECT_TRUE(b.job.hadErrors);
    EXPECT_EQ(b.view.finished, 1);
    EXPECT_TRUE(std::filesystem::exists(b.dir / "out" / "1-repaired_fixed.avi"));
    EXPECT_FALSE(std::filesystem::exists(b.dir / "out" / "2-intact_fixed.avi"));
    EXPECT_EQ(b.view.currentFiles.size(), 6u);
}

TEST(RepairRun, OverwriteQuestion) {
    for (const bool answer : {false, true}) {
        Batch b;
        b.job.askBeforeOverwrite = true;
        b.view.overwriteAnswer = answer;
        const std::wstring source = b.Source("a.avi", SmallCutOffRecording());
        WriteFileBytes(b.dir / "out" / "a_fixed.avi", {'o', 'l', 'd'});
        b.Run({source});
        ASSERT_EQ(b.view.overwriteQuestions.size(), 1u);
        EXPECT_EQ(b.view.overwriteQuestions[0],
                  L"File " + b.Output("a_fixed.avi") +
                      L" already exists.\n\nDo you want to overwrite it?");
        if (answer) {
            EXPECT_EQ(b.job.log, (Lines{source, L"Repair finished."}));
            EXPECT_FALSE(b.job.hadErrors);
        } else {
            // The skipped file is named: "Cancelled." alone would name none.
            EXPECT_EQ(b.job.log, (Lines{source, L"Cancelled.", L"", L"Repair finished."}));
            EXPECT_TRUE(b.job.hadErrors);
            EXPECT_EQ(ReadFileBytes(b.dir / "out" / "a_fixed.avi"), (Bytes{'o', 'l', 'd'}));
            EXPECT_TRUE(b.view.currentFiles.empty());
        }
    }
}

// A front end whose Cancel can end the overwrite question: the run confirms the
// cancellation there, and asks the question again when the user goes on.
TEST(RepairRun, ACancelThatEndsTheOverwriteQuestionIsConfirmedAtOnce) {
    const struct {
        const char* name;
        bool cancelWaits;
        bool confirm;
    } cases[] = {
        {"confirmed", true, true},
        {"declined", true, false},
        {"no Cancel waiting", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch b;
        b.job.askBeforeOverwrite = true;
        b.view.interruptions = 1;
        if (c.cancelWaits)
            b.view.onInterruption = [&b] { b.run.RequestCancel(); };
        b.view.cancelAnswer = c.confirm;
        const std::wstring a = b.Source("a.avi", SmallCutOffRecording());
        const std::wstring z = b.Source("z.avi", SmallCutOffRecording());
        WriteFileBytes(b.dir / "out" / "a_fixed.avi", {'o', 'l', 'd'});
        b.Run({a, z});
        const bool cancelled = c.cancelWaits && c.confirm;
        EXPECT_EQ(b.run.WasCancelled(), cancelled);
        EXPECT_EQ(b.view.cancelQuestions.size(), c.cancelWaits ? 1u : 0u);
        EXPECT_FALSE(b.job.hadErrors);
        EXPECT_EQ(b.view.sourcesDone, b.run.Outcomes().size());
        if (cancelled) {
            EXPECT_EQ(b.view.overwriteQuestions.size(), 1u);
            EXPECT_EQ(b.job.log, (Lines{a, L"Cancelled.", L"", L"Repair finished."}));
            EXPECT_EQ(ReadFileBytes(b.dir / "out" / "a_fixed.avi"), (Bytes{'o', 'l', 'd'}));
            EXPECT_FALSE(std::filesystem::exists(b.dir / "out" / "z_fixed.avi"));
            ASSERT_EQ(b.run.Outcomes().size(), 1u);
            EXPECT_EQ(b.run.Outcomes()[0].result, RepairResult::Cancelled);
            EXPECT_TRUE(b.view.currentFiles.empty());
        } else {
            EXPECT_EQ(b.view.overwriteQuestions.size(), 2u);
            EXPECT_EQ(b.job.log, (Lines{a, z, L"Repair finished."}));
            EXPECT_EQ(b.run.Outcomes().size(), 2u);
        }
    }
}

TEST(RepairRun, WithoutTheQuestionOnlyRepairableSourcesReplaceOutputs) {
    Batch b;
    const std::wstring good = b.Source("good.avi", SmallCutOffRecording());
    const std::wstring intact = b.Source("intact.avi", IntactRecording(2, 10));
    WriteFileBytes(b.dir / "out" / "good_fixed.avi", {'o', 'l', 'd'});
    WriteFileBytes(b.dir / "out" / "intact_fixed.avi", {'o', 'l', 'd'});
    b.Run({good, intact});
    EXPECT_TRUE(b.view.overwriteQuestions.empty());
    EXPECT_GT(ReadFileBytes(b.dir / "out" / "good_fixed.avi").size(), 3u);
    EXPECT_EQ(ReadFileBytes(b.dir / "out" / "intact_fixed.avi"), (Bytes{'o', 'l', 'd'}));
}

TEST(RepairRun, SameOutputNameTwiceNeverReplacesTheFirstRepair) {
    Batch b;
    b.job.deleteSources = true;
    std::filesystem::create_directory(b.dir / "src" / "second");
    const std::wstring first = b.Source("a.avi", SmallCutOffRecording(12));
    const std::wstring second = b.Source("second/a.avi", SmallCutOffRecording(14));
    b.Run({first, second});
    const std::wstring firstInRunOrder = b.job.files.begin()->first;
    EXPECT_EQ(b.job.log,
              (Lines{firstInRunOrder, L"Deleting file " + firstInRunOrder + L".",
                     L"Moved to the Trash: " + firstInRunOrder, b.job.files.rbegin()->first,
                     L"Cancelled.", L"", L"Repair finished."}));
    EXPECT_TRUE(b.job.hadErrors);
    EXPECT_TRUE(std::filesystem::exists(platform::PathFromWide(b.job.files.rbegin()->first)));
}

TEST(RepairRun, DeletionOnlyWhileEveryFileSoFarWasRepaired) {
    {
        Batch b;
        b.job.deleteSources = true;
        const std::wstring a = b.Source("a.avi", SmallCutOffRecording());
        const std::wstring c = b.Source("c.avi", SmallCutOffRecording());
        b.Run({a, c});
        EXPECT_EQ(b.job.log, (Lines{a, L"Deleting file " + a + L".", L"Moved to the Trash: " + a, c,
                                    L"Deleting file " + c + L".", L"Moved to the Trash: " + c,
                                    L"Repair finished."}));
        EXPECT_EQ(FolderNames(b.dir / "src"), std::vector<std::string>{});
        // Both sources can be restored from the Trash, whole.
        EXPECT_EQ(FolderNames(b.trash.Files()), (std::vector<std::string>{"a.avi", "c.avi"}));
        EXPECT_EQ(ReadFileBytes(b.trash.Files() / "a.avi"), SmallCutOffRecording());
        EXPECT_EQ(FolderNames(b.trash.Info()),
                  (std::vector<std::string>{"a.avi.trashinfo", "c.avi.trashinfo"}));
    }
    {
        Batch b;
        b.job.deleteSources = true;
        const std::wstring a = b.Source("a.avi", IntactRecording(2, 10));
        const std::wstring c = b.Source("c.avi", SmallCutOffRecording());
        b.Run({a, c});
        EXPECT_EQ(b.job.log, (Lines{a, L"This file appears to be valid. No action required.", c,
                                    L"Repair finished."}));
        EXPECT_TRUE(std::filesystem::exists(b.dir / "src" / "a.avi"));
        EXPECT_TRUE(std::filesystem::exists(b.dir / "src" / "c.avi"));
    }
}

TEST(RepairRun, FailedDeletionIsLoggedAndTheRunGoesOn) {
    Batch b;
    b.job.deleteSources = true;
    const std::wstring a = b.Source("a.avi", SmallCutOffRecording());
    const std::wstring c = b.Source("c.avi", SmallCutOffRecording());
    // Someone else removes the first source while it is being repaired.
    b.view.onFilePosition = [&](int position) {
        if (position == IRepairRunView::ProgressRange)
            std::filesystem::remove(b.dir / "src" / "a.avi");
    };
    b.Run({a, c});
    ASSERT_EQ(b.job.log.size(), 9u);
    EXPECT_EQ(b.job.log[2], L"*** " + a);
    EXPECT_EQ(b.job.log[3], L"*** The following error occured while deleting the above file:");
    EXPECT_EQ(b.job.log[4], L"No such file or directory (2)");
    EXPECT_EQ(b.job.log[5], c);
    EXPECT_FALSE(b.job.hadErrors);
    EXPECT_FALSE(std::filesystem::exists(b.dir / "src" / "c.avi"));
}

TEST(RepairRun, OverallProgressMeasuresBytes) {
    Batch b;
    // Three times the bytes in the first file, one time in the second.
    const std::wstring big = b.Source("a.avi", SmallCutOffRecording(60, 1000));
    const Bytes smallContent = SmallCutOffRecording(20, 1000);
    const std::wstring small = b.Source("b.avi", smallContent);
    b.Run({big, small});
    const double total = static_cast<double>(b.job.totalSize);
    const int afterFirst =
        static_cast<int>(static_cast<double>(b.job.files.at(big)) / total * 10000);
    EXPECT_EQ(b.view.overall.front(), 0);
    EXPECT_EQ(b.view.overall.back(), 10000);
    EXPECT_NE(std::find(b.view.overall.begin(), b.view.overall.end(), afterFirst),
              b.view.overall.end());
    EXPECT_TRUE(std::is_sorted(b.view.overall.begin(), b.view.overall.end()));
    // Only changes cross to the front end.
    EXPECT_EQ(std::adjacent_find(b.view.overall.begin(), b.view.overall.end()),
              b.view.overall.end());
    EXPECT_EQ(std::adjacent_find(b.view.file.begin(), b.view.file.end()), b.view.file.end());
    EXPECT_EQ(b.view.file.back(), 10000);
}

TEST(RepairRun, VanishedSourcesLeaveTheOverallBarAtZero) {
    Batch b;
    const std::wstring gone = platform::WideFromPath(b.dir / "src" / "gone.avi");
    b.Run({gone});
    EXPECT_EQ(b.view.overall, (std::vector<int>{0}));
    EXPECT_EQ(b.job.log,
              (Lines{gone, L"Error 0x00000002 while reading input file.", L"Repair finished."}));
}

TEST(RepairRun, CancellationIsConfirmedAtTheNextPoll) {
    for (const bool confirm : {true, false}) {
        Batch b;
        b.view.cancelAnswer = confirm;
        const std::wstring a = b.Source("a.avi", SmallCutOffRecording());
        const std::wstring c = b.Source("c.avi", SmallCutOffRecording());
        b.run.RequestCancel(); // pressed before any poll: waits for the first one
        b.Run({a, c});
        ASSERT_EQ(b.view.cancelQuestions.size(), 1u);
        EXPECT_EQ(b.view.cancelQuestions[0], L"Are you sure you want to cancel this operation?");
        EXPECT_FALSE(b.job.hadErrors);
        EXPECT_EQ(b.run.WasCancelled(), confirm);
        if (confirm) {
            EXPECT_EQ(b.job.log, (Lines{a, L"Cancelled.", L"Repair finished."}));
            EXPECT_FALSE(std::filesystem::exists(b.dir / "out" / "a_fixed.avi"));
        } else {
            EXPECT_EQ(b.job.log, (Lines{a, c, L"Repair finished."}));
        }
        EXPECT_EQ(b.view.finished, 1);
    }
}

TEST(RepairRun, PathsWithFormatCharactersStayVerbatim) {
    Batch b;
    b.job.deleteSources = true;
    b.job.askBeforeOverwrite = true;
    const std::wstring source = b.Source("100%s $1 %d.avi", SmallCutOffRecording());
    WriteFileBytes(b.dir / "out" / "100%s $1 %d_fixed.avi", {1});
    b.Run({source});
    ASSERT_EQ(b.view.overwriteQuestions.size(), 1u);
    EXPECT_NE(b.view.overwriteQuestions[0].find(L"100%s $1 %d_fixed.avi already exists"),
              std::wstring::npos);
    EXPECT_EQ(b.job.log, (Lines{source, L"Deleting file " + source + L".",
                                L"Moved to the Trash: " + source, L"Repair finished."}));
}
