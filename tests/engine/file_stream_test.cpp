#include "engine/file_stream.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

using test_support::Bytes;
using test_support::ReadFileBytes;
using test_support::TempDir;
using test_support::WriteFileBytes;

namespace {

// Opens a file and keeps both the file and a stream over it.
struct InputFixture {
    explicit InputFixture(const Bytes& content) {
        WriteFileBytes(dir / "in", content);
        file = platform::File::OpenForReading(dir / "in");
        stream.Buffer().SetHandle(file.Handle());
    }
    TempDir dir;
    platform::File file;
    CFileIstreamAdapter stream;
};

} // namespace

TEST(FileStream, BlockReadThatReachesTheEndDeliversWhatExistsAndFails) {
    InputFixture in({1, 2, 3, 4, 5});
    char buffer[8] = {};
    in.stream.read(buffer, 8);
    EXPECT_EQ(in.stream.gcount(), 5);
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_TRUE(in.stream.eof());
    EXPECT_TRUE(in.stream.fail());
    EXPECT_EQ(static_cast<std::int64_t>(in.stream.tellg()), -1);
    EXPECT_EQ(platform::GetLastError(), platform::error_code::HandleEof);
}

TEST(FileStream, FailedInputIgnoresSeeksAndReadsUntilCleared) {
    InputFixture in({1, 2, 3, 4, 5});
    char buffer[8];
    in.stream.read(buffer, 8);
    in.stream.seekg(2);
    EXPECT_TRUE(in.stream.fail());
    EXPECT_FALSE(in.stream.eof()) << "a seek clears the end-of-file bit and nothing else";
    in.stream.read(buffer, 1);
    EXPECT_EQ(in.stream.gcount(), 0);

    in.stream.clear();
    in.stream.seekg(2);
    EXPECT_EQ(static_cast<std::int64_t>(in.stream.tellg()), 2);
    in.stream.read(buffer, 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{3, 4}));
}

TEST(FileStream, PositionQueryOnEndOfFileAloneFails) {
    InputFixture in({1, 2});
    in.stream.setstate(std::ios_base::eofbit);
    EXPECT_EQ(static_cast<std::int64_t>(in.stream.tellg()), -1);
    EXPECT_TRUE(in.stream.fail());
}

TEST(FileStream, CharacterReadsAlwaysReportEndOfFile) {
    InputFixture in({1, 2, 3});
    EXPECT_EQ(in.stream.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.stream.eof());
    in.stream.clear();
    EXPECT_EQ(in.stream.peek(), std::char_traits<char>::eof());
}

TEST(FileStream, SeekoffWithUnknownDirectionAnswersInvalid) {
    InputFixture in({1, 2, 3, 4});
    in.stream.seekg(3);
    const auto unknown = static_cast<std::ios_base::seekdir>(17);
    EXPECT_EQ(static_cast<std::int64_t>(in.stream.rdbuf()->pubseekoff(1, unknown)), -1);
    EXPECT_EQ(::lseek(in.file.Handle(), 0, SEEK_CUR), 3) << "the file pointer did not move";
}

TEST(FileStream, OutputSeekWriteAndSeekToEnd) {
    TempDir dir;
    platform::File file = platform::File::CreateForWriting(dir / "out");
    CFileOstreamAdapter out(file.Handle());
    out.write("abcdefgh", 8);
    out.seekp(2);
    out.write("WXYZ", 4);
    out.seekp(0, std::ios_base::end);
    EXPECT_EQ(static_cast<std::int64_t>(out.tellp()), 8);
    EXPECT_TRUE(out.good());
    file.Close();
    EXPECT_EQ(ReadFileBytes(dir / "out"), (Bytes{'a', 'b', 'W', 'X', 'Y', 'Z', 'g', 'h'}));
}

namespace {
// Exposes overflow, which the standard streams only reach with a put area.
struct OverflowProbe : CFileStreamBuf {
    using CFileStreamBuf::overflow;
};
} // namespace

TEST(FileStream, OverflowWithEndOfFileWritesNothing) {
    TempDir dir;
    platform::File file = platform::File::CreateForWriting(dir / "out");
    OverflowProbe buffer;
    buffer.SetHandle(file.Handle());
    const auto eof = std::char_traits<char>::eof();
    EXPECT_NE(buffer.overflow(eof), eof);
    EXPECT_EQ(buffer.overflow('q'), 'q');
    EXPECT_EQ(buffer.overflow(0xFF), 0xFF);
    file.Close();
    EXPECT_EQ(ReadFileBytes(dir / "out"), (Bytes{'q', 0xFF}));
}

TEST(FileStream, FailedWriteMarksTheStreamAndRefusesLaterWrites) {
    TempDir dir;
    WriteFileBytes(dir / "ro", {1});
    platform::File file = platform::File::OpenForReading(dir / "ro");
    CFileOstreamAdapter out(file.Handle());
    out.write("ab", 2);
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(static_cast<std::int64_t>(out.tellp()), -1);
    out.clear(std::ios_base::failbit);
    out.write("ab", 2);
    EXPECT_FALSE(out.good()) << "a stream not in the good state writes nothing";
    EXPECT_EQ(ReadFileBytes(dir / "ro"), (Bytes{1}));
}

TEST(FileStream, DestroyingAnAdapterLeavesTheFileOpen) {
    TempDir dir;
    WriteFileBytes(dir / "in", {1, 2, 3});
    platform::File file = platform::File::OpenForReading(dir / "in");
    { CFileIstreamAdapter stream(file.Handle()); }
    char byte = 0;
    EXPECT_EQ(::read(file.Handle(), &byte, 1), 1);
    EXPECT_EQ(byte, 1);
}
