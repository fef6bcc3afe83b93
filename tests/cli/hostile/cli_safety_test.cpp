// What the command line says and returns when the run keeps a recording from harm, and
// when its own surroundings fail (a removed working folder, a full or closed standard
// output).

#include "tests/cli/hostile/limited_process.h"
#include "tests/support/recording_builder.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

RecordingBuilder Recording() {
    return IndexedRecording(256, 5, 42, 100);
}

// The recording lacks its last 10 bytes, as if its writer had stopped mid-write. Tests that need a
// source the program will repair write these bytes.
Bytes CutOff() {
    const RecordingBuilder builder = Recording();
    return builder.CutAt(builder.Data().size() - 10);
}

// `command` through the shell, with the program's path in $CLI.
ProcessResult RunInShell(const std::string& command) {
    // The path macro is a string literal, joined to its neighbours at compile time. The single
    // quotes around it keep a path with spaces in one piece. Callers start the program with
    // `exec`, so the status that comes back is the program's own and not the shell's.
    return RunProcess({"/bin/sh", "-c", "CLI='" CM_CLI_EXECUTABLE "'; " + command});
}

} // namespace

TEST(CliSafety, AnOutputThatIsALaterSourceIsSkippedWithTheReason) {
    TempDir dir;
    const std::string x = (dir / "x.avi").string();
    const std::string victim = (dir / "x_fixed.avi").string();
    WriteFileBytes(x, CutOff());
    const Bytes other = SmallCutOffRecording(14);
    WriteFileBytes(victim, other);
    // The repair of x would be named x_fixed.avi, which is the second source of the same run. Both
    // options raise the stakes: --overwrite would let that repair replace the victim, and
    // --delete-sources would then remove x as well. So the test wants the victim unchanged byte
    // for byte and x still in place.
    const ProcessResult result =
        RunProcess({CM_CLI_EXECUTABLE, "--overwrite", "--delete-sources", x, victim});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(ReadFileBytes(victim), other);
    EXPECT_TRUE(std::filesystem::exists(x));
    EXPECT_TRUE(Contains(result.err, "clip-mender-cli: skipped " + x + ": its output " + victim +
                                         " is itself a file to repair in this run"))
        << result.err;
    EXPECT_TRUE(Contains(result.out, "Cancelled.\n\n")) << result.out;
}

// Frames 40 to 42 follow the last index chunk: damage there loses the frame it hits.
TEST(CliSafety, ADamagedRecordingKeepsItsSourceAndExitsOne) {
    TempDir dir;
    // With an index chunk after every five frames, the eighth follows frame 39, counted from zero.
    // That leaves 40 to 43 without an index, and the cut at the end spoils 43.
    const RecordingBuilder builder = IndexedRecording(256, 5, 44, 100);
    ByteWriter damaged;
    damaged.bytes = builder.CutAt(builder.Data().size() - 10);
    // A chunk's size field sits 4 bytes into it, behind its id. The new size of frame 41 reaches
    // about 2 GiB on, far past the end of the file, so it cannot lead to frame 42.
    damaged.PatchU32(builder.Frames()[41].position + 4, 0x7FFFFFF0);
    const std::string file = (dir / "a.avi").string();
    WriteFileBytes(file, damaged.bytes);
    const ProcessResult result = RunProcess({CM_CLI_EXECUTABLE, "--delete-sources", file});
    EXPECT_EQ(result.exitStatus, 1);
    // The whole output is compared, so an extra or missing line fails the test too. The run still
    // says it finished; only the "Kept" line and the exit status tell that the source was worth
    // keeping.
    EXPECT_EQ(
        result.out,
        OutputLines({file,
                     "Damage ended the data that could be kept; the frames behind it were "
                     "dropped.",
                     "Kept " + file + ": it holds frames past damage that its repaired copy lacks.",
                     "Repair finished."}));
    EXPECT_EQ(ReadFileBytes(file), damaged.bytes);
}

// The source lies in a folder the program may not change: root may change any, so as
// root the child runs as "nobody". Its Trash is open to it, so that what fails is taking
// the source out of its folder, before anything reaches the Trash.
TEST(CliSafety, ASourceThatCannotBeDeletedExitsOne) {
    const TrashOfItsOwn trash;
    TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    std::filesystem::create_directory(dir / "out");
    const std::string file = (dir / "locked" / "a.avi").string();
    WriteFileBytes(file, CutOff());
    ChildLimits limits;
    // `limits` stays empty for an ordinary user, and the branch below relies on that to choose how
    // the folder gets locked.
    ASSERT_TRUE(DropRootToNobody(limits)) << "no user 'nobody' to drop root to";
    // As root, "locked" stays root's own folder, which "nobody" may read but not change; the other
    // folders are opened up because the child must write its repair there, and the source must be
    // readable to it. An ordinary user owns "locked", so there the write permission is taken away;
    // read and execute remain, enough to find and open the file but not to unlink it.
    if (limits.user) {
        std::filesystem::permissions(trash.Trash().parent_path(), std::filesystem::perms::all);
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
        std::filesystem::permissions(dir / "out", std::filesystem::perms::all);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::others_read);
    } else {
        std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
    }
    const ProcessResult result = RunLimited(
        {CM_CLI_EXECUTABLE, "--delete-sources", "-d", (dir / "out").string(), file}, limits,
        dir.Path());
    // The write permission comes back before the checks, since nothing inside the folder can be
    // removed without it, the test's own cleanup included.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "*** The following error occured while deleting the above file:"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "deleting the above file:\nPermission denied (5)\n"))
        << result.out;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "a_fixed.avi"));
    // The check is for the Trash folder itself, so even an empty one left behind would fail.
    EXPECT_FALSE(std::filesystem::exists(trash.Trash())) << "nothing reaches the Trash";
}

TEST(CliSafety, ARemovedWorkingFolderIsAUsageError) {
    TempDir dir;
    std::filesystem::create_directory(dir / "gone");
    // The shell steps into the folder and removes it from within, so the program starts in a
    // working folder that no longer exists, and the relative name a.avi has nothing to be resolved
    // against. Joined by `&&`, the program does not start at all if either step fails.
    const ProcessResult result =
        RunInShell("cd '" + (dir / "gone").string() + "' && rmdir '" + (dir / "gone").string() +
                   "' && exec \"$CLI\" a.avi");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(Contains(result.err, "clip-mender-cli: cannot use a.avi: ")) << result.err;
    EXPECT_TRUE(result.out.empty());
}

TEST(CliSafety, ARunLogThatCannotBeWrittenExitsOne) {
    const struct {
        const char* name;
        const char* redirection;
    } cases[] = {
        {"a full standard output", "> /dev/full"},
        {"a closed standard output", ">&-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the first one's a_fixed.avi from satisfying the second
        // one's check.
        TempDir dir;
        const std::string file = (dir / "a.avi").string();
        WriteFileBytes(file, CutOff());
        const ProcessResult result =
            RunInShell("exec \"$CLI\" '" + file + "' " + c.redirection);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(Contains(result.err,
                             "clip-mender-cli: the run log could not be written to standard output: "))
            << result.err;
        EXPECT_TRUE(std::filesystem::exists(dir / "a_fixed.avi")) << "the repair itself went well";
    }
}
