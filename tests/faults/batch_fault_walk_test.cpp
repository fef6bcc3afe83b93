#include "platform/path_text.h"
#include "tests/faults/fault_walk.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/walk_faults.h"
#include "text/format_text.h"
#include "text/message_catalog.h"
#include "batch/job_rules.h"
#include "batch/repair_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

using namespace test_support;

namespace {

class SilentView final : public IRepairRunView {
public:
    void SetOverallPosition(int) override {}
    void SetFilePosition(int position) override {
        if (onFilePosition)
            onFilePosition(position);
    }
    void SetCurrentFile(std::wstring_view) override {}
    bool AskOverwrite(std::wstring_view) override { return overwrite; }
    bool AskCancel(std::wstring_view) override { return true; }
    void RunFinished() override {}

    bool overwrite = true;
    std::function<void(int)> onFilePosition;
};

Bytes Recording(std::size_t frames) {
    RecordingLayout layout;
    layout.indexChunkLength = 128;
    layout.framesPerIndexChunk = 4;
    RecordingBuilder builder(layout);
    builder.AddFrames(frames, 2000);
    return builder.CutAt(builder.Data().size() - 50);
}

std::wstring Text(const wchar_t* format, std::uint32_t code) {
    return FormatText(format, code).get();
}

} // namespace

// A batch of two recordings with deletion chosen, with every file operation failing in
// turn. A source is never changed, and never deleted unless its own repaired copy and
// every one before it are complete and flushed; every failure has its log line.
struct BatchFault {
    Operation operation;
    InjectedFault fault;
};

class BatchFaultWalk : public testing::TestWithParam<BatchFault> {};

TEST_P(BatchFaultWalk, NoSourceIsLostWhateverFails) {
    const Bytes first = Recording(9);
    const Bytes second = Recording(6);
    CMessageCatalog catalog(L"en");
    catalog.Load();
    const Operation operation = GetParam().operation;
    const InjectedFault fault = GetParam().fault;
    const std::uint32_t code = platform::SystemErrorFromErrno(fault.errnoValue);
    WalkFaults(std::string(OperationName(operation)) + " " + fault.name, [&](int nth, bool& fired) {
        // A Trash of each run's own: every run meets the same names there, and so makes the
        // same calls.
        const TrashOfItsOwn trash;
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        WriteFileBytes(dir / "a.avi", first);
        WriteFileBytes(dir / "b.avi", second);
        const std::wstring a = platform::WideFromPath(dir / "a.avi");
        const std::wstring b = platform::WideFromPath(dir / "b.avi");
        CClipMendJob job;
        job.deleteSources = true;
        job.destinationDir = platform::WideFromPath(dir / "out");
        TakeFileSelection(job, {a, b}, true);
        MeasureSourceSizes(job);
        SilentView view;
        CRepairRun run(job, view, catalog);
        {
            ArmedFault armed(operation, nth, fault.errnoValue);
            run.RunRepairs();
            fired = platform::fault_injection::Fired();
        }
        if (!fired)
            return;
        ASSERT_FALSE(job.log.empty());
        EXPECT_EQ(job.log.back(), L"Repair finished.");

        const std::wstring readError = Text(L"Error 0x%8.8x while reading input file.", code);
        const std::wstring saveError = Text(L"Error 0x%8.8x while saving output file.", code);
        const std::wstring deleteError =
            L"*** The following error occured while deleting the above file:";
        const auto has = [&job](const std::wstring& line) {
            return std::find(job.log.begin(), job.log.end(), line) != job.log.end();
        };
        const bool repairFailed = has(readError) || has(saveError);
        EXPECT_TRUE(repairFailed || has(deleteError) || !job.hadErrors);
        EXPECT_EQ(job.hadErrors, repairFailed) << "a failed deletion is no error";

        for (const auto& [path, content] :
             {std::pair{dir / "a.avi", &first}, std::pair{dir / "b.avi", &second}}) {
            const std::wstring wide = platform::WideFromPath(path);
            if (std::filesystem::exists(path)) {
                EXPECT_EQ(ReadFileBytes(path), *content);
                continue;
            }
            // Gone: its repaired copy must be complete.
            const std::filesystem::path output =
                dir / "out" / (path.stem().string() + "_fixed.avi");
            ASSERT_TRUE(std::filesystem::exists(output));
            const Bytes repaired = ReadFileBytes(output);
            EXPECT_NE(LoadU32(repaired, 4), 0u) << "the copy of a deleted source is finished";
            EXPECT_TRUE(has(L"Moved to the Trash: " + wide));
        }
        if (repairFailed) {
            // Nothing after the failing file is deleted.
            const bool firstFailed =
                job.log.size() > 1 && (job.log[1] == readError || job.log[1] == saveError);
            if (firstFailed) {
                EXPECT_TRUE(std::filesystem::exists(dir / "b.avi"));
            }
        }
    });
}

// The engine walk tries every fault on every call; here one fault a call kind gives on a
// real disk is enough to follow what the batch makes of it.
const BatchFault BatchFaults[] = {
    {Operation::Open, {EACCES, "EACCES"}}, {Operation::Read, {EIO, "EIO"}},
    {Operation::Write, {ENOSPC, "ENOSPC"}}, {Operation::Seek, {EIO, "EIO"}},
    {Operation::Delete, {EACCES, "EACCES"}}, {Operation::Flush, {EIO, "EIO"}},
    {Operation::Close, {EIO, "EIO"}},        {Operation::Rename, {EIO, "EIO"}},
};

std::string FaultName(const testing::TestParamInfo<BatchFault>& info) {
    return OperationName(info.param.operation);
}

INSTANTIATE_TEST_SUITE_P(Operations, BatchFaultWalk, testing::ValuesIn(BatchFaults), FaultName);

TEST(SourceDeletion, WaitsForTheRepairedCopyToReachTheDisk) {
    TempDir dir;
    WriteFileBytes(dir / "a.avi", Recording(9));
    WriteFileBytes(dir / "b.avi", Recording(6));
    const std::wstring a = platform::WideFromPath(dir / "a.avi");
    const std::wstring b = platform::WideFromPath(dir / "b.avi");
    CMessageCatalog catalog(L"en");
    catalog.Load();
    CClipMendJob job;
    job.destinationDir = platform::WideFromPath(dir.Path());
    TakeFileSelection(job, {a, b}, true);
    MeasureSourceSizes(job);
    SilentView view;
    CRepairRun run(job, view, catalog);
    {
        ArmedFault armed(Operation::Flush, 1, EIO);
        run.RunRepairs();
    }
    // The copy of a.avi could not be made safe: a save error, and no source goes.
    EXPECT_EQ(job.log, (std::vector<std::wstring>{a, L"Error 0x0000045d while saving output file.",
                                                  b, L"Repair finished."}));
    EXPECT_TRUE(job.hadErrors);
    EXPECT_EQ(ReadFileBytes(dir / "a.avi"), Recording(9));
    EXPECT_EQ(ReadFileBytes(dir / "b.avi"), Recording(6));
}

// Two runs into one folder, each told not to overwrite and to delete its source, with
// recordings of the same name: the second runs whole while the first is halfway through
// its repair, and every file operation of the two fails in turn. Whatever fails, each
// source is either still there as it was, or its complete repair is in the folder under
// one of the two names, and nothing unfinished is left.
class TwoRunFaultWalk : public testing::TestWithParam<BatchFault> {};

TEST_P(TwoRunFaultWalk, NeitherRecordingIsLostWhateverFails) {
    const Bytes first = Recording(9);
    const Bytes second = Recording(6);
    const Bytes firstRepaired = RepairBytes(first).output;
    const Bytes secondRepaired = RepairBytes(second).output;
    CMessageCatalog catalog(L"en");
    catalog.Load();
    const Operation operation = GetParam().operation;
    const InjectedFault fault = GetParam().fault;
    WalkFaults(std::string(OperationName(operation)) + " " + fault.name, [&](int nth, bool& fired) {
        const TrashOfItsOwn trash;
        TempDir dir;
        for (const char* folder : {"a", "b", "out"})
            std::filesystem::create_directory(dir / folder);
        WriteFileBytes(dir / "a" / "clip.avi", first);
        WriteFileBytes(dir / "b" / "clip.avi", second);
        const auto job = [&dir](const char* folder) {
            CClipMendJob made;
            made.destinationDir = platform::WideFromPath(dir / "out");
            made.askBeforeOverwrite = true;
            TakeFileSelection(made, {platform::WideFromPath(dir / folder / "clip.avi")}, true);
            MeasureSourceSizes(made);
            return made;
        };
        CClipMendJob jobA = job("a");
        CClipMendJob jobB = job("b");
        SilentView viewA;
        SilentView viewB;
        viewA.overwrite = viewB.overwrite = false;
        CRepairRun runA(jobA, viewA, catalog);
        CRepairRun runB(jobB, viewB, catalog);
        bool bRan = false;
        viewA.onFilePosition = [&](int position) {
            if (!bRan && position >= IRepairRunView::ProgressRange / 2) {
                bRan = true;
                runB.RunRepairs();
            }
        };
        {
            ArmedFault armed(operation, nth, fault.errnoValue);
            runA.RunRepairs();
            fired = platform::fault_injection::Fired();
        }
        if (!fired) {
            ASSERT_TRUE(bRan);
            // Without a fault: the second run's repair has the name, the first's is beside
            // it, and both sources went.
            EXPECT_EQ(FolderNames(dir / "out"),
                      (std::vector<std::string>{"clip_fixed (2).avi", "clip_fixed.avi"}));
            EXPECT_EQ(ReadFileBytes(dir / "out" / "clip_fixed.avi"), secondRepaired);
            EXPECT_EQ(ReadFileBytes(dir / "out" / "clip_fixed (2).avi"), firstRepaired);
            EXPECT_EQ(FolderNames(dir / "a"), std::vector<std::string>{});
            return;
        }
        std::vector<Bytes> copies;
        for (const std::string& name : FolderNames(dir / "out")) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
            copies.push_back(ReadFileBytes(dir / "out" / name));
        }
        for (const auto& [source, content, repaired] :
             {std::tuple{dir / "a" / "clip.avi", &first, &firstRepaired},
              std::tuple{dir / "b" / "clip.avi", &second, &secondRepaired}}) {
            if (std::filesystem::exists(source)) {
                EXPECT_EQ(ReadFileBytes(source), *content);
                continue;
            }
            EXPECT_NE(std::find(copies.begin(), copies.end(), *repaired), copies.end())
                << source << " was deleted without its complete copy";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Operations, TwoRunFaultWalk, testing::ValuesIn(BatchFaults), FaultName);
