// The command line with a terminal on standard input and standard error, as a user at
// the keyboard has it: the summary line, the live progress display and the closing summary.
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_process.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

using namespace test_support;

TEST(CliOnATerminal, ShowsTheSummaryAndTheProgressOfBothBars) {
    TempDir dir;
    WriteFileBytes(dir / "a.avi", SmallCutOffRecording(25, 20000));
    TerminalProcess cli({CM_CLI_EXECUTABLE, (dir / "a.avi").string()});
    std::string log;
    const int status = cli.Finish(log);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log, (dir / "a.avi").string() + "\nRepair finished.\n");
    EXPECT_NE(cli.shown.find("Selected 1 file(s), cumulative size: "), std::string::npos);
    EXPECT_NE(cli.shown.find("a.avi  file 100.0%  all 100.0%"), std::string::npos) << cli.shown;
    // The bar moves through the analysis (up to half) and the writing, not only its ends.
    std::set<std::string> figures;
    for (std::size_t at = 0; (at = cli.shown.find("file ", at)) != std::string::npos;) {
        at = cli.shown.find_first_not_of(' ', at + 5);
        const std::size_t end = cli.shown.find('%', at);
        if (at == std::string::npos || end == std::string::npos)
            break;
        figures.insert(cli.shown.substr(at, end - at));
    }
    EXPECT_GE(figures.size(), 4u) << cli.shown;
}

// A tenth of a per cent is drawn at most ten times a second, a whole per cent at once:
// a file of many small frames passes five hundred tenths in its scan alone.
TEST(CliOnATerminal, RedrawsEveryWholePercentAndTenthsTenTimesASecond) {
    TempDir dir;
    const RecordingBuilder builder = LongRecording(3000, 150);
    WriteFileBytes(dir / "a.avi", builder.CutAt(builder.Data().size() - 10));
    const auto start = std::chrono::steady_clock::now();
    TerminalProcess cli({CM_CLI_EXECUTABLE, (dir / "a.avi").string()});
    std::string log;
    ASSERT_EQ(cli.Finish(log), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t redraws = 0;
    std::set<int> wholePercents;
    for (std::size_t at = 0; (at = cli.shown.find("  file ", at)) != std::string::npos; ++at) {
        ++redraws;
        wholePercents.insert(std::atoi(cli.shown.c_str() + at + 7));
    }
    // The scan reports every chunk, so the analysis shows each whole per cent up to
    // half; the writing reports once per index chunk.
    for (int percent = 0; percent < 50; ++percent)
        EXPECT_EQ(wholePercents.count(percent), 1u) << percent << "\n" << cli.shown;
    EXPECT_EQ(wholePercents.count(100), 1u);
    // Each bar crosses its own whole per cents; redrawing every tenth would take 500
    // redraws in the analysis alone.
    EXPECT_LE(static_cast<double>(redraws), 2 * 101 + 2 + seconds * 10) << seconds << " s";
    EXPECT_NE(cli.shown.find("a.avi  file 100.0%  all 100.0%"), std::string::npos);
}

namespace {

// The progress lines a terminal shows, each without its clearing sequence, with their
// place in what it showed.
std::vector<std::pair<std::size_t, std::string>> ProgressLines(const std::string& shown) {
    std::vector<std::pair<std::size_t, std::string>> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= shown.size(); ++at) {
        if (at < shown.size() && shown[at] != '\r' && shown[at] != '\n')
            continue;
        std::string line = shown.substr(start, at - start);
        if (line.rfind("\033[K", 0) == 0)
            line.erase(0, 3);
        if (line.find("  file ") != std::string::npos)
            lines.emplace_back(start, line);
        start = at + 1;
    }
    return lines;
}

std::size_t Columns(const std::string& utf8) {
    std::size_t count = 0;
    for (const char byte : utf8)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

// A name wider than the terminal loses its middle, so the line never wraps into a new one
// at each redraw; and the line follows the window when it is resized.
TEST(CliOnATerminal, TheProgressLineStaysOneLineAndFollowsTheWidth) {
    TempDir dir;
    const std::string first = std::string(120, 'a') + ".avi";
    const std::string second = std::string(120, 'b') + ".avi";
    WriteFileBytes(dir / first, SmallCutOffRecording(25, 20000));
    WriteFileBytes(dir / second, SmallCutOffRecording(25, 20000));
    WriteFileBytes(dir / (std::string(120, 'b') + "_fixed.avi"), {'o', 'l', 'd'});
    TerminalProcess cli({CM_CLI_EXECUTABLE, (dir / first).string(), (dir / second).string()},
                        {.columns = 60});
    // The question about the second file's output holds the run while the window grows.
    ASSERT_TRUE(cli.WaitFor("Do you want to overwrite it? [y/N] "));
    const std::size_t resizedAt = cli.shown.size();
    cli.Resize(100);
    cli.Type("y\n");
    std::string log;
    ASSERT_EQ(cli.Finish(log), 0);

    std::size_t narrow = 0, wide = 0;
    for (const auto& [at, line] : ProgressLines(cli.shown)) {
        SCOPED_TRACE(line);
        EXPECT_NE(line.find("\u2026"), std::string::npos) << "the name lost its middle";
        if (at < resizedAt) {
            EXPECT_EQ(Columns(line), 59u);
            EXPECT_EQ(line.rfind("aaaa", 0), 0u);
            ++narrow;
        } else {
            // The answer redraws the first file's last line before the second begins.
            EXPECT_EQ(Columns(line), 99u);
            wide += line.rfind("bbbb", 0) == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(narrow, 0u);
    EXPECT_GT(wide, 0u);
}

// The summary gives a system error the number the log gives it, and the words of the
// error that number stands for.
TEST(CliOnATerminal, ClosesWithASummaryInWords) {
    TempDir dir;
    WriteFileBytes(dir / "a.avi", SmallCutOffRecording());
    WriteFileBytes(dir / "b.avi", Bytes(300, 'b'));
    const std::string folder = dir.Path().string();
    TerminalProcess cli({CM_CLI_EXECUTABLE, folder + "/a.avi", folder + "/b.avi", folder + "/c.avi"});
    std::string log;
    ASSERT_EQ(cli.Finish(log), 1);
    const std::string summary =
        "Repaired 1 of 3 files, into " + folder + ".\r\n" + "Not repaired:\r\n" + "  " + folder +
        "/b.avi: not a recording this program can repair. This is not an AVI file, and its "
        "first megabytes hold no Harvane screen recording. Nothing was written.\r\n" + "  " +
        folder + "/c.avi: could not be read: No such file or directory " + "(0x00000002)\r\n";
    EXPECT_NE(cli.shown.find(summary), std::string::npos) << cli.shown;
    EXPECT_EQ(log.find("Repaired 1 of 3"), std::string::npos) << "the log stays as it is";
}
