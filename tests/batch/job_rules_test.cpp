#include "platform/path_text.h"
#include "tests/support/temp_dir.h"
#include "text/message_catalog.h"
#include "batch/job_rules.h"

#include <gtest/gtest.h>

using test_support::TempDir;
using test_support::WriteFileBytes;

namespace {

std::wstring Wide(const std::filesystem::path& path) {
    return platform::WideFromPath(path);
}

std::vector<std::wstring> Keys(const JobFiles& files) {
    std::vector<std::wstring> keys;
    for (const auto& entry : files)
        keys.push_back(entry.first);
    return keys;
}

} // namespace

TEST(JobRules, FormatSize) {
    const struct {
        std::uint64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 Bytes"},
        {1023, L"1,023 Bytes"},
        {1024, L"1 KBytes"},
        {5000000, L"4,882 KBytes"},
        {1073741824, L"1,048,576 KBytes"},
        {1024ull * 123456, L"123,456 KBytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FormatSize(c.bytes), c.text);
    }
}

TEST(JobRules, FileSelectionRebuildsFilesInRunOrder) {
    CClipMendJob job;
    job.files.emplace(L"/old/x.avi", 99);
    ASSERT_TRUE(TakeFileSelection(job, {L"/rec/a.avi", L"/rec/B.avi", L"/rec/a.avi"}, true));
    // Ordinal order: upper case first, so B.avi is repaired before a.avi.
    EXPECT_EQ(Keys(job.files), (std::vector<std::wstring>{L"/rec/B.avi", L"/rec/a.avi"}));
    EXPECT_EQ(job.files.at(L"/rec/a.avi"), 0u);
    EXPECT_EQ(job.destinationDir, L"/rec");
    EXPECT_TRUE(job.deleteSources);

    // A destination offered once survives a new selection from elsewhere.
    ASSERT_TRUE(TakeFileSelection(job, {L"/other/c.avi"}, false));
    EXPECT_EQ(job.destinationDir, L"/rec");
    EXPECT_FALSE(job.deleteSources);

    EXPECT_FALSE(TakeFileSelection(job, {}, true));
    EXPECT_EQ(Keys(job.files), (std::vector<std::wstring>{L"/other/c.avi"}));
}

TEST(JobRules, CommonFolderComparesExactly) {
    const struct {
        std::vector<std::wstring> paths;
        const wchar_t* destination;
    } cases[] = {
        {{L"/rec/a.avi", L"/rec/b.avi"}, L"/rec"},
        {{L"/rec/a.avi", L"/REC/b.avi"}, L""},
        {{L"/rec/a.avi", L"/rec/sub/b.avi"}, L""},
        {{L"/data/a.avi"}, L"/data"},
        {{L"/a.avi", L"/b.avi"}, L"/"},
        {{L"/a.avi", L"/rec/b.avi"}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.paths));
        CClipMendJob job;
        ASSERT_TRUE(TakeFileSelection(job, c.paths, false));
        EXPECT_EQ(job.destinationDir, c.destination);
    }
    // Characters beyond the basic plane sort by their first UTF-16 unit.
    CClipMendJob job;
    TakeFileSelection(job, {L"/r/\U0001F600.avi", L"/r/\uFF21.avi"}, false);
    EXPECT_EQ(job.files.begin()->first, L"/r/\U0001F600.avi");
}

TEST(JobRules, DestinationCheck) {
    TempDir dir;
    WriteFileBytes(dir / "file.avi", {1});
    const std::wstring base = Wide(dir.Path());
    const struct {
        std::wstring text;
        DestinationCheck check;
        std::wstring normalised;
    } cases[] = {
        {L"", DestinationCheck::Empty, L""},
        {base, DestinationCheck::Accepted, base},
        {base + L"//", DestinationCheck::Accepted, base},
        {L"///", DestinationCheck::Accepted, L"/"},
        {L"/", DestinationCheck::Accepted, L"/"},
        {base + L"/file.avi", DestinationCheck::Invalid, base + L"/file.avi"},
        {base + L"/missing", DestinationCheck::Invalid, base + L"/missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::NativeFromWide(c.text));
        std::wstring text = c.text;
        EXPECT_EQ(CheckDestination(text), c.check);
        EXPECT_EQ(text, c.normalised);
    }
    EXPECT_STREQ(DestinationMessageKey(DestinationCheck::Empty),
                 L"TOVEK.CLIPMEND.SETDEST.NODESTDIR");
    EXPECT_STREQ(DestinationMessageKey(DestinationCheck::Invalid),
                 L"TOVEK.CLIPMEND.SETDEST.INVDESTDIR");
    EXPECT_EQ(DestinationMessageKey(DestinationCheck::Accepted), nullptr);
}

TEST(JobRules, SizesAndSummary) {
    TempDir dir;
    WriteFileBytes(dir / "a.avi", test_support::Bytes(1536));
    WriteFileBytes(dir / "b.avi", test_support::Bytes(2560));
    CClipMendJob job;
    TakeFileSelection(job, {Wide(dir / "a.avi"), Wide(dir / "b.avi"), Wide(dir / "gone.avi")},
                      false);
    job.files.at(Wide(dir / "gone.avi")) = 777; // measured on an earlier visit
    MeasureSourceSizes(job);
    EXPECT_EQ(job.totalSize, 4096u);
    EXPECT_EQ(job.files.at(Wide(dir / "a.avi")), 1536u);
    EXPECT_EQ(job.files.at(Wide(dir / "gone.avi")), 777u) << "a vanished file keeps its size";

    CMessageCatalog catalog(L"en");
    catalog.Load();
    EXPECT_EQ(ReviewSummaryLine(job, catalog), L"Selected 3 file(s), cumulative size: 4 KBytes");
}

TEST(JobRules, RecordingNames) {
    const struct {
        const wchar_t* name;
        bool recording;
    } cases[] = {
        {L"call.avi", true},       {L"CALL.AVI", true},  {L"call.Avi", true}, {L".avi", true},
        {L"call.avi.part", false}, {L"call.mp4", false}, {L"avi", false},     {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRecordingName(c.name), c.recording) << platform::NativeFromWide(c.name);
}

// A folder given for the list stands for its own visible recordings, in the order of
// their names without regard to case, whether links lead to them or not.
TEST(JobRules, RecordingsInAFolder) {
    TempDir dir;
    const auto folder = dir / "folder";
    std::filesystem::create_directories(folder / "nested");
    std::filesystem::create_directory(folder / "dir.avi");
    for (const char* name : {"b.avi", "A.AVI", ".hidden.avi", "notes.txt", "nested/deep.avi"})
        WriteFileBytes(folder / name, {'x'});
    std::filesystem::create_symlink(folder / "b.avi", folder / "c link.avi");
    std::filesystem::create_symlink(folder / "gone.avi", folder / "dangling.avi");
    EXPECT_EQ(RecordingsInFolder(Wide(folder)),
              (std::vector<std::wstring>{Wide(folder / "A.AVI"), Wide(folder / "b.avi"),
                                         Wide(folder / "c link.avi")}));
    EXPECT_TRUE(RecordingsInFolder(Wide(dir / "missing")).empty());
    EXPECT_TRUE(RecordingsInFolder(Wide(folder / "b.avi")).empty()) << "a file is no folder";
}
