#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using test_support::ReadFileBytes;
using test_support::TempDir;
using test_support::WriteFileBytes;

TEST(LastError, MapsErrnoThroughOneTable) {
    const struct {
        int errnoValue;
        SystemError code;
    } cases[] = {
        {ENOENT, 2},         {ENOTDIR, 3}, {EACCES, 5},  {EPERM, 5},   {EISDIR, 5},   {ENOMEM, 8},
        {EROFS, 19},         {EBUSY, 32},  {EEXIST, 80}, {EINVAL, 87}, {ENOSPC, 112}, {EDQUOT, 112},
        {ENAMETOOLONG, 206}, {EFBIG, 223}, {EIO, 1117},  {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemErrorFromErrno(c.errnoValue), c.code) << "errno " << c.errnoValue;
    // An errno without a counterpart keeps its own number and stays describable.
    EXPECT_EQ(SystemErrorFromErrno(ENOTCONN), error_code::ErrnoBit | ENOTCONN);
    EXPECT_STREQ(DescribeSystemError(error_code::ErrnoBit | ENOTCONN), strerrordesc_np(ENOTCONN));
    EXPECT_STREQ(DescribeSystemError(2), strerrordesc_np(ENOENT));
    EXPECT_STREQ(DescribeSystemError(38), "Reached the end of the file.");
    EXPECT_EQ(DescribeSystemError(0xDEAD), nullptr);
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(112);
    SystemError seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(5);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(GetLastError(), 112u);
}

TEST(FileIo, ShortReadAtEndOfFileSucceedsAndSets38) {
    TempDir dir;
    WriteFileBytes(dir / "f", {1, 2, 3});
    File file = File::OpenForReading(dir / "f");
    ASSERT_TRUE(file.IsOpen());
    SetLastError(0);
    std::uint8_t buffer[8];
    std::uint32_t got = 99;
    EXPECT_TRUE(ReadFile(file.Handle(), buffer, 8, got));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(GetLastError(), error_code::HandleEof);
}

TEST(FileIo, OpenFailuresSetTheMappedError) {
    TempDir dir;
    SetLastError(0);
    EXPECT_FALSE(File::OpenForReading(dir / "missing.avi").IsOpen());
    EXPECT_EQ(GetLastError(), error_code::FileNotFound);
    EXPECT_FALSE(File::CreateForWriting(dir / "no-such-dir" / "out.avi").IsOpen());
    EXPECT_EQ(GetLastError(), error_code::FileNotFound);
    EXPECT_FALSE(File::CreateForWriting(dir.Path()).IsOpen());
    EXPECT_EQ(GetLastError(), error_code::AccessDenied);
}

TEST(FileIo, DenyWriteSharingKeepsAnOpenInputWhole) {
    TempDir dir;
    WriteFileBytes(dir / "in.avi", {9, 8, 7, 6});
    std::filesystem::create_symlink(dir / "in.avi", dir / "link.avi");
    File input = File::OpenForReading(dir / "in.avi");
    ASSERT_TRUE(input.IsOpen());

    EXPECT_FALSE(File::CreateForWriting(dir / "link.avi").IsOpen());
    EXPECT_EQ(GetLastError(), error_code::SharingViolation);
    EXPECT_EQ(ReadFileBytes(dir / "in.avi"), (test_support::Bytes{9, 8, 7, 6}));

    // Readers share the file; once the reader is gone, writing works again.
    EXPECT_TRUE(File::OpenForReading(dir / "in.avi").IsOpen());
    input.Close();
    EXPECT_TRUE(File::CreateForWriting(dir / "link.avi").IsOpen());
    EXPECT_TRUE(ReadFileBytes(dir / "in.avi").empty());
}

TEST(FileIo, AFileBeingWrittenCannotBeOpenedForReading) {
    TempDir dir;
    File output = File::CreateForWriting(dir / "out.avi");
    ASSERT_TRUE(output.IsOpen());
    EXPECT_FALSE(File::OpenForReading(dir / "out.avi").IsOpen());
    EXPECT_EQ(GetLastError(), error_code::SharingViolation);
}

TEST(PathText, EveryFileNameSurvivesTheWayThroughWideText) {
    const struct {
        std::string native;
        std::wstring wide;
    } cases[] = {
        {"/rec/call 7.avi", L"/rec/call 7.avi"},
        {"/rec/\xC3\xA9t\xC3\xA9.avi", L"/rec/\u00E9t\u00E9.avi"},
        {"/rec/\xF0\x9F\x98\x80.avi", L"/rec/\U0001F600.avi"},
        {"/rec/\xE9t\xE9.avi", L"/rec/\xDCE9t\xDCE9.avi"},         // Latin-1 bytes
        {"/rec/\xC0\xAF.avi", L"/rec/\xDCC0\xDCAF.avi"},           // overlong encoding
        {"/rec/\xED\xA0\x80.avi", L"/rec/\xDCED\xDCA0\xDC80.avi"}, // encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideFromNative(c.native), c.wide) << c.native;
        EXPECT_EQ(NativeFromWide(c.wide), c.native) << c.native;
    }
}

TEST(FileSystem, QuestionsAndDeletion) {
    TempDir dir;
    WriteFileBytes(dir / "f.avi", test_support::Bytes(1234));
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_TRUE(PathEntryExists(dir / "f.avi"));
    EXPECT_TRUE(PathEntryExists(dir / "dangling"));
    EXPECT_TRUE(PathEntryExists(dir.Path()));
    EXPECT_FALSE(PathEntryExists(dir / "missing"));
    EXPECT_TRUE(IsExistingDirectory(dir.Path()));
    EXPECT_FALSE(IsExistingDirectory(dir / "f.avi"));
    EXPECT_EQ(FindFileSize(dir / "f.avi"), 1234u);
    EXPECT_EQ(FindFileSize(dir / "missing"), std::nullopt);
    EXPECT_TRUE(DeleteFile(dir / "f.avi"));
    EXPECT_FALSE(DeleteFile(dir / "f.avi"));
    EXPECT_EQ(GetLastError(), error_code::FileNotFound);
    EXPECT_FALSE(DeleteFile(dir.Path()));
    EXPECT_EQ(GetLastError(), error_code::AccessDenied);
}
