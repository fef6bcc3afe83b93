#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "text/product_version.h"

#include <gtest/gtest.h>

using namespace test_support;

namespace {

// A folder with a few recordings and a run of the program over them.
struct CliRun {
    CliRun() { std::filesystem::create_directory(dir / "out"); }

    std::string Add(const std::string& name, const Bytes& content) {
        WriteFileBytes(dir / name, content);
        return (dir / name).string();
    }
    ProcessResult Run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), CM_CLI_EXECUTABLE);
        return RunProcess(arguments);
    }
    std::string Out() const { return (dir / "out").string(); }

    TempDir dir;
};

} // namespace

TEST(Cli, HelpVersionAndUsageErrors) {
    CliRun cli;
    const ProcessResult version = cli.Run({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "Quorvial Harvane Clip Mender " CM_PRODUCT_VERSION "\n");
    const ProcessResult help = cli.Run({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("Usage: clip-mender-cli [options] FILE...\n", 0), 0u) << help.out;
    for (const char* option : {"-d, --destination <DIR>", "--ask", "--overwrite", "--no-overwrite",
                               "--delete-sources", "-h, --help", "-v, --version", "Exit status:"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // --help lists --help-all, and it answers.
    EXPECT_NE(help.out.find("--help-all"), std::string::npos);
    const ProcessResult helpAll = cli.Run({"--help-all"});
    EXPECT_EQ(helpAll.exitStatus, 0);
    EXPECT_EQ(helpAll.out, help.out);

    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "no files to repair"},
        {{"--bogus", "a.avi"}, "clip-mender-cli: Unknown option 'bogus'."},
        {{"a.avi", "-d"}, "clip-mender-cli: Missing value after '-d'."},
        {{"--destination"}, "clip-mender-cli: Missing value after '--destination'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ProcessResult result = cli.Run(c.arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(Cli, DestinationIsCheckedLikeTheDestinationPage) {
    CliRun cli;
    const std::string a = cli.Add("a.avi", SmallCutOffRecording());
    std::filesystem::create_directory(cli.dir / "other");
    const std::string b = cli.Add("other/b.avi", SmallCutOffRecording());
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"-d", "", a},
         "The destination directory field is empty. Please enter a valid directory name."},
        {{"-d", (cli.dir / "missing").string(), a},
         "Invalid destination directory name. Please enter a valid directory name."},
        {{"--destination", a, a},
         "Invalid destination directory name. Please enter a valid directory name."},
        {{a, b}, "the files lie in different folders; choose one with --destination"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ProcessResult result = cli.Run(c.arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(cli.dir / "a_fixed.avi"));
}

TEST(Cli, RepairsIntoTheCommonFolderAndLogsOnStdout) {
    CliRun cli;
    const std::string a = cli.Add("a.avi", SmallCutOffRecording());
    const std::string b = cli.Add("b.avi", SmallCutOffRecording());
    const ProcessResult result = cli.Run({b, a});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, OutputLines({a, b, "Repair finished."}));
    EXPECT_TRUE(result.err.empty()) << "no progress display when stderr is not a terminal";
    EXPECT_TRUE(std::filesystem::exists(cli.dir / "a_fixed.avi"));
    EXPECT_TRUE(std::filesystem::exists(cli.dir / "b_fixed.avi"));
}

TEST(Cli, ErrorsSetExitStatusOne) {
    const TrashOfItsOwn trash;
    CliRun cli;
    const std::string good = cli.Add("1.avi", SmallCutOffRecording());
    const std::string intact = cli.Add("2.avi", IntactRecording(2, 10));
    const std::string missing = (cli.dir / "3.avi").string();
    const ProcessResult result =
        cli.Run({"-d", cli.Out(), good, intact, missing, "--delete-sources"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out,
              OutputLines({good, "Deleting file " + good + ".", "Moved to the Trash: " + good,
                           intact, "This file appears to be valid. No action required.", missing,
                           "Error 0x00000002 while reading input file.", "Repair finished."}));
    EXPECT_FALSE(std::filesystem::exists(good));
    EXPECT_EQ(ReadFileBytes(trash.Files() / "1.avi"), SmallCutOffRecording());
    EXPECT_TRUE(std::filesystem::exists(intact));
    // Without a terminal there is no closing summary: each file that was not repaired
    // has its line on standard error, its system error numbered as in the log.
    EXPECT_EQ(result.err, "clip-mender-cli: " + intact +
                              ": it appears to be intact; nothing was written\n"
                              "clip-mender-cli: " +
                              missing +
                              ": could not be read: No such file or directory (0x00000002)\n");
}

// A source on a file system of its own (a tmpfs, mounted in a mount namespace of the
// test's) goes to the Trash at the top of that file system, whose info file names it from
// there; where that trash cannot be made, because a file has its name, the file system has
// no Trash, and the source is deleted with a line that says so. The home trash, on
// another file system, takes nothing.
TEST(Cli, ASourceOnAnotherFileSystemGoesToItsTrashOrIsDeleted) {
    // The program runs inside the namespace, as root there, so that the mount is undone
    // with it; what is left on the file system is listed before it goes.
    const char* script = R"sh(set -e
top=$1 source=$2 block=$3; shift 3
mount -t tmpfs -o size=16m clip-mender-test "$top"
cp "$source" "$top/clip.avi"
if [ "$block" = block ]; then : >"$top/.Trash-0"; fi
echo mounted >&2
status=0
"$@" "$top/clip.avi" || status=$?
echo left: $(cd "$top" && find . -mindepth 1 | sort)
info="$top/.Trash-0/info/clip.avi.trashinfo"
if [ -f "$info" ]; then head -n 2 "$info"; fi
exit $status)sh";
    const struct {
        const char* name;
        bool block;
        // After "Deleting file ...": the log, then what is left on the file system.
        std::vector<std::string> lines;
    } cases[] = {
        {"a trash at its top",
         false,
         {"Moved to the Trash: SOURCE", "Repair finished.",
          "left: ./.Trash-0 ./.Trash-0/files ./.Trash-0/files/clip.avi ./.Trash-0/info "
          "./.Trash-0/info/clip.avi.trashinfo",
          "[Trash Info]", "Path=clip.avi"}},
        {"no trash to be had",
         true,
         {"Deleted: SOURCE", "SOURCE cannot be restored: its file system has no Trash.",
          "Repair finished.", "left: ./.Trash-0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrashOfItsOwn trash;
        CliRun cli;
        const std::string recording = cli.Add("recording.avi", SmallCutOffRecording());
        const std::filesystem::path top = cli.dir / "fs";
        std::filesystem::create_directory(top);
        const ProcessResult result =
            RunProcess({CM_UNSHARE_EXECUTABLE, "--map-root-user", "--mount", "/bin/sh", "-c",
                        script, "sh", top.string(), recording, c.block ? "block" : "",
                        CM_CLI_EXECUTABLE, "-d", cli.Out(), "--delete-sources"});
        ASSERT_NE(result.err.find("mounted\n"), std::string::npos)
            << "the test needs a mount namespace of its own (root, or user namespaces): "
            << result.err;
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const std::string source = (top / "clip.avi").string();
        std::string expected = source + "\nDeleting file " + source + ".\n";
        for (std::string line : c.lines) {
            for (std::size_t at; (at = line.find("SOURCE")) != std::string::npos;)
                line.replace(at, 6, source);
            expected += line + "\n";
        }
        EXPECT_EQ(result.out, expected);
        EXPECT_TRUE(std::filesystem::exists(cli.dir / "out" / "clip_fixed.avi"));
        EXPECT_FALSE(std::filesystem::exists(trash.Trash()));
    }
}

TEST(Cli, ExistingOutputsWithoutATerminal) {
    const struct {
        std::vector<std::string> options;
        int exitStatus;
        bool replaced;
    } cases[] = {
        {{}, 1, false}, // no terminal to ask on: never overwrite
        {{"--ask"}, 1, false},
        {{"--no-overwrite"}, 1, false},
        {{"--overwrite"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        CliRun cli;
        const std::string a = cli.Add("a.avi", SmallCutOffRecording());
        WriteFileBytes(cli.dir / "out" / "a_fixed.avi", {'o', 'l', 'd'});
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-d", cli.Out(), a});
        const ProcessResult result = cli.Run(arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        const bool replaced = ReadFileBytes(cli.dir / "out" / "a_fixed.avi").size() > 3;
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(result.out, c.replaced ? OutputLines({a, "Repair finished."})
                                         : OutputLines({a, "Cancelled.", "", "Repair finished."}));
        const std::string why = "clip-mender-cli: skipped " + a + ": its output " + cli.Out() +
                                "/a_fixed.avi exists and was kept; --overwrite replaces it\n";
        EXPECT_EQ(result.err, c.replaced ? "" : why);
    }
}

// The root folder is a folder like any other: as a destination and as the folder that
// files share. Nothing here reaches the point of writing into it.
TEST(Cli, TheRootFolderIsAFolderLikeAnyOther) {
    CliRun cli;
    const std::string garbage = cli.Add("garbage.avi", Bytes(300, 'g'));
    const ProcessResult toRoot = cli.Run({"-d", "/", garbage});
    EXPECT_EQ(toRoot.exitStatus, 1) << toRoot.err;
    EXPECT_EQ(toRoot.out, OutputLines({garbage, "Invalid input file format.",
                                       "This is not an AVI file, and its first megabytes hold no "
                                       "Harvane screen recording. Nothing was written.",
                                       "Repair finished."}));

    const std::string inRoot = "/clip-mender-test-no-such-recording.avi";
    ASSERT_FALSE(std::filesystem::exists(inRoot));
    const ProcessResult fromRoot = cli.Run({inRoot});
    EXPECT_EQ(fromRoot.exitStatus, 1) << fromRoot.err;
    EXPECT_EQ(fromRoot.out, OutputLines({inRoot, "Error 0x00000002 while reading input file.",
                                         "Repair finished."}));
}

// The usual ways of giving an option's value, and "--" before a file whose name looks like
// an option.
TEST(Cli, OptionsTheUsualWay) {
    CliRun cli;
    const std::string dashed = cli.Add("-dash.avi", SmallCutOffRecording());
    const std::string out = cli.Out();
    const std::vector<std::vector<std::string>> spellings = {
        {"-d", out, "--", dashed},
        {"-d" + out, "--", dashed},
        {"--destination=" + out, "--", dashed},
        {"--destination", out, "--overwrite", "--", dashed},
    };
    for (const auto& arguments : spellings) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        std::filesystem::remove(cli.dir / "out" / "-dash_fixed.avi");
        const ProcessResult result = cli.Run(arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, OutputLines({dashed, "Repair finished."}));
        EXPECT_TRUE(std::filesystem::exists(cli.dir / "out" / "-dash_fixed.avi"));
    }
}

// A folder stands for the recordings directly inside it, as in the wizard's list; a
// folder without one is named on standard error, and nothing to repair is a usage error.
TEST(Cli, FoldersStandForTheRecordingsInThem) {
    CliRun cli;
    const auto folder = cli.dir / "folder";
    std::filesystem::create_directories(folder / "nested");
    std::filesystem::create_directories(cli.dir / "empty");
    for (const char* name : {"a.avi", "B.AVI", "nested/deep.avi"})
        WriteFileBytes(folder / name, SmallCutOffRecording());
    WriteFileBytes(folder / "notes.txt", Bytes(10, 'x'));
    const std::string empty = (cli.dir / "empty").string();

    const ProcessResult result = cli.Run({folder.string(), empty});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, OutputLines({(folder / "B.AVI").string(), (folder / "a.avi").string(),
                                       "Repair finished."}));
    EXPECT_EQ(result.err, "clip-mender-cli: " + empty + ": holds no .avi file\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "a_fixed.avi"));
    EXPECT_TRUE(std::filesystem::exists(folder / "B_fixed.avi"));
    EXPECT_FALSE(std::filesystem::exists(folder / "nested" / "deep_fixed.avi"));

    const ProcessResult nothing = cli.Run({empty});
    EXPECT_EQ(nothing.exitStatus, 2);
    EXPECT_EQ(nothing.err,
              "clip-mender-cli: " + empty +
                  ": holds no .avi file\n"
                  "clip-mender-cli: no files to repair\nTry 'clip-mender-cli --help'.\n");
    EXPECT_TRUE(nothing.out.empty());
}
