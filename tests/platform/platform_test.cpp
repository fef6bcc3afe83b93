/*
 * Checks the platform layer against real files in temporary folders: opening, reading, copying and
 * deleting them, turning errno into system codes, and converting, cutting and escaping path text.
 * A failing call says so by its result, a false or a File that is not open, and leaves the cause
 * for GetLastError, which is kept per thread. Some calls that succeed leave a code as well, so
 * tests that compare the code after a success set it to 0 first. Where a fault is injected, it is
 * armed for a single call and disarmed before the results are compared.
 */
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "tests/support/fault_injection.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
using test_support::MakeFifo;
using test_support::ReadFileBytes;
using test_support::TempDir;
using test_support::WriteFileBytes;

TEST(LastError, MapsErrnoThroughOneTable) {
    // Several errno values share one code, so the mapping cannot be reversed: EACCES, EPERM and
    // EISDIR all give 5, ENOSPC and EDQUOT both give 112. 0 has to stay 0, or success would turn
    // into an error.
    const struct {
        int errnoValue;
        SystemError code;
    } cases[] = {
        {ENOENT, 2},         {ENOTDIR, 3}, {EACCES, 5},  {EPERM, 5},   {EISDIR, 5},   {ENOMEM, 8},
        {EROFS, 19},         {EBUSY, 32},  {EEXIST, 80}, {EINVAL, 87}, {ENOSPC, 112}, {EDQUOT, 112},
        {ENAMETOOLONG, 206}, {EFBIG, 223}, {EIO, 1117},  {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "errno " << c.errnoValue);
        EXPECT_EQ(SystemErrorFromErrno(c.errnoValue), c.code);
    }
    // An errno without a counterpart keeps its own number and stays describable.
    EXPECT_EQ(SystemErrorFromErrno(ENOTCONN), error_code::ErrnoBit | ENOTCONN);
    EXPECT_STREQ(DescribeSystemError(error_code::ErrnoBit | ENOTCONN), strerrordesc_np(ENOTCONN));
    // Code 2 borrows the text of ENOENT, the errno that maps to it, while 38 comes from no errno
    // in the table and has a text of its own.
    EXPECT_STREQ(DescribeSystemError(2), strerrordesc_np(ENOENT));
    EXPECT_STREQ(DescribeSystemError(38), "Reached the end of the file.");
    // An unknown code gives a null pointer, not an empty string, so a caller has to test the
    // result before building a string from it.
    EXPECT_EQ(DescribeSystemError(0xDEAD), nullptr);
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(112);
    // Starts at 1 so that the 0 expected below can only come from the new thread's own
    // GetLastError, not from a lambda that never stored anything.
    SystemError seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(5);
    });
    // The join comes before the checks: it makes reading seenByOther free of a race, and it
    // ensures that the other thread's 5 was already set when this thread still finds its 112.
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
    // A value the read cannot produce, so a count that was never stored shows up.
    std::uint32_t got = 99;
    // Eight bytes are asked for and three exist. That is a success with a short count, and only
    // the last error tells the caller that the end was reached.
    EXPECT_TRUE(ReadFile(file.Handle(), buffer, 8, got));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(GetLastError(), error_code::HandleEof);
}

TEST(FileIo, ReadAtLeavesThePositionAlone) {
    TempDir dir;
    WriteFileBytes(dir / "f", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    File file = File::OpenForReading(dir / "f");
    ASSERT_TRUE(file.IsOpen());
    // A position other than 0 and other than where any read below ends, so both a rewind and an
    // advance would be noticed.
    ASSERT_EQ(::lseek(file.Handle(), 2, SEEK_SET), 2);
    // A read that gets all it asked for leaves the error at 0, even though it is near the end: 5 +
    // 3 = 8 of 10 bytes. From 8, two of four bytes arrive with HandleEof, and starting at the end
    // or behind it succeeds with no bytes.
    const struct {
        std::uint64_t offset;
        std::uint32_t count;
        std::vector<std::uint8_t> expected;
        SystemError error; // after the call, from 0
    } cases[] = {
        {5, 3, {5, 6, 7}, 0},
        {8, 4, {8, 9}, error_code::HandleEof},
        {10, 4, {}, error_code::HandleEof},
        {20, 4, {}, error_code::HandleEof},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        SetLastError(0);
        std::uint8_t buffer[8] = {};
        std::uint32_t got = 99;
        EXPECT_TRUE(ReadFileAt(file.Handle(), buffer, c.count, c.offset, got));
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + got), c.expected);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(::lseek(file.Handle(), 0, SEEK_CUR), 2);
    }
    std::uint8_t byte = 0;
    std::uint32_t got = 99;
    // 2^63 does not fit a signed 64-bit file offset. The call must fail with 87, the code EINVAL
    // maps to, and still set the count to 0 rather than leave the 99.
    EXPECT_FALSE(ReadFileAt(file.Handle(), &byte, 1, std::uint64_t{1} << 63, got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(GetLastError(), 87u);
}

// The kernel copy takes the piece up to the next 64 KiB boundary of the target first;
// whatever the split, every byte arrives once and both positions end behind the copy.
TEST(FileIo, KernelCopyMovesEveryByteFromAnyTargetPosition) {
    TempDir dir;
    test_support::Bytes source(300000);
    // The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0 and
    // byte 256 is 1. A piece copied from a wrong multiple of 256 therefore does not match by
    // chance.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    WriteFileBytes(dir / "in", source);
    // In numbers: from target 100 the head is 65436 bytes and the rest 134564; from 65530 it is 6
    // and 94. Source position 200000 leaves 100000 bytes, of which the head up to 65536 takes
    // 65459 and the rest 34541.
    const struct {
        std::uint64_t from;   // source position
        std::uint64_t at;     // target position
        std::uint64_t count;  // asked for
        std::uint64_t copied; // expected
    } cases[] = {
        {0, 0, 300000, 300000},       // aligned: one piece
        {100, 100, 200000, 200000},   // a head up to 65536, then the rest
        {7, 65000, 300, 300},         // ends before the boundary
        {3, 65530, 100, 100},         // crosses it by a little
        {1000, 131073, 200, 200},     // just behind a boundary
        {299000, 5, 70000, 1000},     // the source ends within the head
        {200000, 77, 150000, 100000}, // the source ends within the rest
        {300000, 9, 10, 0},           // nothing left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.at);
        File in = File::OpenForReading(dir / "in");
        File out = File::CreateForWriting(dir / "out");
        ASSERT_TRUE(in.IsOpen() && out.IsOpen());
        ASSERT_EQ(::lseek(in.Handle(), static_cast<off_t>(c.from), SEEK_SET),
                  static_cast<off_t>(c.from));
        ASSERT_EQ(::lseek(out.Handle(), static_cast<off_t>(c.at), SEEK_SET),
                  static_cast<off_t>(c.at));
        std::uint64_t copied = 99;
        // Running out of source is not a failure: the call returns true and only the count is
        // smaller than what was asked for.
        ASSERT_TRUE(CopyFileRange(in.Handle(), out.Handle(), c.count, copied)) << c.at;
        EXPECT_EQ(copied, c.copied) << c.at;
        EXPECT_EQ(::lseek(in.Handle(), 0, SEEK_CUR), static_cast<off_t>(c.from + c.copied));
        EXPECT_EQ(::lseek(out.Handle(), 0, SEEK_CUR), static_cast<off_t>(c.at + c.copied));
        out.Close();
        const test_support::Bytes written = ReadFileBytes(dir / "out");
        // Seeking past the end does not lengthen a file, so a copy of nothing leaves it empty.
        // Otherwise the size includes the gap before the target position.
        ASSERT_EQ(written.size(), c.copied == 0 ? 0 : c.at + c.copied) << c.at;
        if (c.copied != 0) {
            EXPECT_TRUE(std::equal(written.begin() + static_cast<std::ptrdiff_t>(c.at),
                                   written.end(),
                                   source.begin() + static_cast<std::ptrdiff_t>(c.from)))
                << c.at;
        }
        std::filesystem::remove(dir / "out");
    }
}

// A copy in many pieces remembers where the source holds data: the pieces inside one
// stretch of data ask the file system nothing, and a hole behind it is still found and
// kept as a hole.
TEST(FileIo, KernelCopyInPiecesKeepsWhatItKnowsOfTheSourcesData) {
    TempDir dir;
    constexpr std::uint64_t MiB = 1u << 20;
    test_support::Bytes head(MiB);
    test_support::Bytes tail(MiB / 2);
    for (std::size_t i = 0; i < head.size(); ++i)
        head[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (std::size_t i = 0; i < tail.size(); ++i)
        tail[i] = static_cast<std::uint8_t>(i * 5 + 3);
    {
        // Data, a hole of 2 MiB, data.
        File in = File::CreateForWriting(dir / "in");
        ASSERT_TRUE(in.IsOpen());
        ASSERT_EQ(::pwrite(in.Handle(), head.data(), head.size(), 0),
                  static_cast<ssize_t>(head.size()));
        // Nothing is written between 1 and 3 MiB, which is what makes the hole on a file system
        // that supports sparse files.
        ASSERT_EQ(::pwrite(in.Handle(), tail.data(), tail.size(), 3 * MiB),
                  static_cast<ssize_t>(tail.size()));
    }
    File in = File::OpenForReading(dir / "in");
    File out = File::CreateForWriting(dir / "out");
    ASSERT_TRUE(in.IsOpen() && out.IsOpen());
    // One object serves all the calls, since it carries what one piece learned about the source to
    // the next.
    KnownData known;
    constexpr std::uint64_t Piece = 256 * 1024;
    // 3.5 MiB in steps of 256 KiB are 14 pieces: four in the first data, eight in the hole and two
    // in the last data. The stretches begin and end on piece boundaries, so no piece mixes data
    // and hole.
    for (std::uint64_t at = 0; at < 3 * MiB + MiB / 2; at += Piece) {
        std::uint64_t copied = 0;
        ASSERT_TRUE(CopyFileRangeAt(in.Handle(), at, out.Handle(), at, Piece, copied, &known))
            << at;
        // Bytes of a hole count as copied too; otherwise a caller adding up the counts would fall
        // short by 2 MiB.
        EXPECT_EQ(copied, Piece) << at;
        if (at < MiB) {
            EXPECT_EQ(known.from, 0u) << "one search for the first stretch, at " << at;
            EXPECT_EQ(known.to, MiB) << at;
        }
    }
    // The remembered stretch has to be replaced once the copy leaves it, or the last two pieces
    // would be judged by the first stretch.
    EXPECT_EQ(known.from, 3 * MiB);
    out.Close();
    const test_support::Bytes written = ReadFileBytes(dir / "out");
    ASSERT_EQ(written.size(), 3 * MiB + MiB / 2);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), written.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + MiB, written.begin() + 3 * MiB,
                            [](std::uint8_t byte) { return byte == 0; }));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), written.begin() + 3 * MiB));
    struct stat status {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &status), 0);
    // st_blocks counts units of 512 bytes. The data takes 1.5 MiB, and a hole filled with zeros
    // would bring that to 3.5 MiB, so the limit of 2 MiB tells them apart with room for rounding.
    EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, 2 * MiB)
        << "the hole stays a hole";
}

TEST(FileIo, OpenFailuresSetTheMappedError) {
    TempDir dir;
    SetLastError(0);
    EXPECT_FALSE(File::OpenForReading(dir / "missing.avi").IsOpen());
    EXPECT_EQ(GetLastError(), error_code::FileNotFound);
    // A missing parent folder gives the same code as a missing file, because the system reports
    // ENOENT for both.
    EXPECT_FALSE(File::CreateForWriting(dir / "no-such-dir" / "out.avi").IsOpen());
    EXPECT_EQ(GetLastError(), error_code::FileNotFound);
    // A folder cannot be opened for writing; EISDIR shares its code with the permission errors.
    EXPECT_FALSE(File::CreateForWriting(dir.Path()).IsOpen());
    EXPECT_EQ(GetLastError(), error_code::AccessDenied);
}

// Only regular files are inputs, and anything else is refused at once: opening a FIFO
// without a writer the usual way waits for one forever, and a device never ends.
TEST(FileIo, OnlyRegularFilesOpenForReading) {
    TempDir dir;
    WriteFileBytes(dir / "file.avi", {1, 2, 3});
    std::filesystem::create_symlink(dir / "file.avi", dir / "link.avi");
    std::filesystem::create_directory(dir / "folder.avi");
    MakeFifo(dir / "pipe.avi");
    const test_support::BoundSocket socket(dir / "socket.avi");
    // A link is judged by the file it leads to. A folder gets a code of its own, apart from the
    // FIFO, the socket and the device, so callers can tell the two kinds of refusal apart.
    const struct {
        const char* name;
        std::filesystem::path path;
        SystemError error; // 0: opened
    } cases[] = {
        {"regular file", dir / "file.avi", 0},
        {"link to a regular file", dir / "link.avi", 0},
        {"folder", dir / "folder.avi", error_code::AccessDenied},
        {"FIFO without a writer", dir / "pipe.avi", error_code::BadFileType},
        {"socket", dir / "socket.avi", error_code::BadFileType},
        {"character device", "/dev/zero", error_code::BadFileType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        File file;
        // Each open must return without a writer having to turn up at the FIFO, the case that
        // would otherwise hang the test.
        EXPECT_FALSE(test_support::NeededAWriter(dir / "pipe.avi",
                                                 [&] { file = File::OpenForReading(c.path); }));
        EXPECT_EQ(GetLastError(), c.error);
        ASSERT_EQ(file.IsOpen(), c.error == 0);
        if (file.IsOpen()) {
            // Opened without waiting, read with blocking calls.
            EXPECT_EQ(::fcntl(file.Handle(), F_GETFL) & O_NONBLOCK, 0);
        }
    }
    EXPECT_STREQ(DescribeSystemError(error_code::BadFileType), "The file is not a regular file.");
}

TEST(FileIo, DenyWriteSharingKeepsAnOpenInputWhole) {
    TempDir dir;
    WriteFileBytes(dir / "in.avi", {9, 8, 7, 6});
    std::filesystem::create_symlink(dir / "in.avi", dir / "link.avi");
    File input = File::OpenForReading(dir / "in.avi");
    ASSERT_TRUE(input.IsOpen());

    // The output is named through a link, so comparing paths would not find the conflict: the
    // refusal has to depend on the file itself. Both opens are made by this process, so a lock
    // that only works between processes would not do either.
    EXPECT_FALSE(File::CreateForWriting(dir / "link.avi").IsOpen());
    EXPECT_EQ(GetLastError(), error_code::SharingViolation);
    // Creating an output empties an existing file, so the refusal must come before the truncation.
    // Intact bytes prove that order.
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
    // The rule in the other direction: an open writer shuts out readers, even in the same process.
    EXPECT_FALSE(File::OpenForReading(dir / "out.avi").IsOpen());
    EXPECT_EQ(GetLastError(), error_code::SharingViolation);
}

TEST(PathText, EveryFileNameSurvivesTheWayThroughWideText) {
    // A byte that is not part of valid UTF-8 becomes 0xDC00 plus its value, so 0xE9 turns into
    // 0xDCE9. Valid UTF-8 never decodes to such a lone surrogate, so the way back is unambiguous.
    // That is why the encoded surrogate ED A0 80 is kept as three separate bytes instead of being
    // decoded.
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
        SCOPED_TRACE(c.native);
        EXPECT_EQ(WideFromNative(c.native), c.wide);
        EXPECT_EQ(NativeFromWide(c.wide), c.native);
    }
}

TEST(FileSystem, QuestionsAndDeletion) {
    TempDir dir;
    WriteFileBytes(dir / "f.avi", test_support::Bytes(1234));
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_TRUE(PathEntryExists(dir / "f.avi"));
    // The entry itself counts, not what it leads to, so a dangling link still occupies its name.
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
    // DeleteFile takes files only; a folder is refused with the access code and stays.
    EXPECT_FALSE(DeleteFile(dir.Path()));
    EXPECT_EQ(GetLastError(), error_code::AccessDenied);
}

TEST(PathText, NamesAreCutBetweenCharacters) {
    // The limit counts bytes, not characters. The two-byte é does not fit "aéb" cut to 2, which
    // leaves "a"; 5 bytes hold one three-byte character; and a four-byte character in 3 bytes
    // leaves nothing.
    const struct {
        std::string name;
        std::size_t bytes;
        std::string cut;
    } cases[] = {
        {"clip.avi", 20, "clip.avi"}, {"clip.avi", 4, "clip"},    {"clip.avi", 0, ""},
        {"a\u00e9b", 2, "a"},         {"a\u00e9b", 3, "a\u00e9"}, {"\u6f22\u6f22", 5, "\u6f22"},
        {"\U0001F3A5x", 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " in " + std::to_string(c.bytes));
        EXPECT_EQ(CutBetweenCharacters(c.name, c.bytes), c.cut);
    }
}

TEST(PathText, ControlCharactersAreEscapedForTheLog) {
    EXPECT_EQ(PathForLog(L"/rec/a b.avi"), L"/rec/a b.avi");
    // A line break in a file name would otherwise start a new line in the log. Newline, return and
    // tab get their letter escapes, other control characters such as 0x1b and 0x7f two hex digits,
    // and printable text beyond ASCII is left alone.
    EXPECT_EQ(PathForLog(L"/rec/a\nb\r\t.avi"), L"/rec/a\\nb\\r\\t.avi");
    EXPECT_EQ(PathForLog(L"/rec/\x1b[31mred\x7f.avi"), L"/rec/\\x1b[31mred\\x7f.avi");
    EXPECT_EQ(PathForLog(L"/rec/caf\u00e9 \u6f22.avi"), L"/rec/caf\u00e9 \u6f22.avi");
}

// A read that the file system ends before the end of the file fails with its own code,
// where one that reaches the end of the file ends as it always has.
TEST(FileIo, ReadEndedBeforeTheFileEndsIsAReadFault) {
    TempDir dir;
    WriteFileBytes(dir / "f.avi", test_support::Bytes(100, 1));
    File file = File::OpenForReading(dir / "f.avi");
    std::uint8_t buffer[200];
    std::uint32_t transferred = 0;
    EXPECT_TRUE(ReadFileAt(file.Handle(), buffer, sizeof buffer, 50, transferred));
    EXPECT_EQ(transferred, 50u);
    EXPECT_EQ(GetLastError(), error_code::HandleEof);

    // 50 bytes still lie behind offset 50, so a read that stops there with nothing cannot be the
    // end of the file. That is how the fault is told from the HandleEof above.
    platform::fault_injection::Arm(platform::fault_injection::Operation::Read, 1, 0);
    EXPECT_FALSE(ReadFileAt(file.Handle(), buffer, sizeof buffer, 50, transferred));
    platform::fault_injection::Disarm();
    // The count is reset on failure, not left at the 50 of the call before.
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(GetLastError(), error_code::ReadFault);
}
