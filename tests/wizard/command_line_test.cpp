#include "tests/support/subprocess.h"
#include "tests/wizard/wizard_harness.h"
#include "text/product_version.h"
#include "wizard/clip_mend_app.h"
#include "wizard/command_line.h"

#include <QDir>
#include <QListWidget>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace wizard_test;

namespace {

// Files and folders on the command line, as a file manager's "Open With" passes them:
// they reach the list by the rules of a drop.
class CommandLineTest : public WizardTest {
protected:
    void StartWith(const QStringList& arguments) {
        sheet = std::make_unique<CClipMendMainSheet>();
        OpenWithArguments(*sheet, arguments);
        Show();
    }

    const std::filesystem::path folder = MakeDropTree(dir.Path());
};

} // namespace

TEST_F(CommandLineTest, AFileAndAFolderOpenTheWizardOnTheirList) {
    StartWith({Q(dir / "single.Avi"), Q(folder)});
    EXPECT_EQ(sheet->currentId(), CClipMendMainSheet::AddFilesPage);
    const QStringList listed{Q(folder / "a.avi"), Q(folder / "B.AVI"), Q(dir / "single.Avi")};
    EXPECT_EQ(ListTexts(1, 1007), listed);
    EXPECT_EQ(Buttons(),
              (ButtonStates{true, true, false, true, sheet->buttonText(QWizard::CancelButton)}));

    // The welcome page is one step back, and the list is still there after it.
    Back();
    EXPECT_EQ(sheet->currentId(), CClipMendMainSheet::WelcomePage);
    Next();
    EXPECT_EQ(ListTexts(1, 1007), listed);
    Next();
    ASSERT_EQ(sheet->currentId(), CClipMendMainSheet::SetDestPage);
    EXPECT_EQ(sheet->job.files.size(), 3u);
    EXPECT_EQ(sheet->job.destinationDir, L"") << "the files lie in two folders";
}

TEST_F(CommandLineTest, ArgumentsAreTakenAsADropTakesThem) {
    const QString missing = Q(dir / "missing.avi");
    const struct {
        const char* what;
        QStringList arguments;
        QStringList listed;
    } cases[] = {
        {"no arguments", {}, {}},
        {"nothing a drop would take",
         {Q(dir / "other.mp4"), missing, u""_s, Q(folder / "dir.avi")},
         {}},
        {"a folder only", {Q(folder)}, {Q(folder / "a.avi"), Q(folder / "B.AVI")}},
        {"duplicates once",
         {Q(folder / "a.avi"), Q(folder), Q(dir / "folder/../folder/a.avi")},
         {Q(folder / "a.avi"), Q(folder / "B.AVI")}},
        {"relative to the working folder",
         {u"folder/nested"_s, u"./single.Avi"_s},
         {Q(folder / "nested/deep.avi"), Q(dir / "single.Avi")}},
    };
    struct WorkingFolderKept {
        const QString path = QDir::currentPath();
        ~WorkingFolderKept() { QDir::setCurrent(path); }
    } kept;
    ASSERT_TRUE(QDir::setCurrent(Q(dir.Path())));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith(c.arguments);
        EXPECT_EQ(ListTexts(1, 1007), c.listed);
        EXPECT_EQ(sheet->currentId(), c.listed.isEmpty() ? CClipMendMainSheet::WelcomePage
                                                         : CClipMendMainSheet::AddFilesPage)
            << "an empty list leaves the wizard where it starts";
    }
}

// --help and --version answer on the terminal as clip-mender-cli does, before any window
// system is asked for: with a platform that does not exist they still answer, where the
// wizard itself could not even start.
TEST(WizardProgram, HelpAndVersionAnswerWithoutAWindow) {
    const std::string version = "Quorvial Harvane Clip Mender " CM_PRODUCT_VERSION "\n";
    const struct {
        const char* argument;
        std::string startsWith;
    } cases[] = {
        {"--help", "Usage: clip-mender [options] [FILE-OR-FOLDER...]\n"},
        {"-h", "Usage: clip-mender [options] [FILE-OR-FOLDER...]\n"},
        {"--version", version},
        {"-v", version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const test_support::ProcessResult result = test_support::RunProcess(
            {CM_WIZARD_EXECUTABLE, "-platform", "no-such-platform", c.argument});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out.rfind(c.startsWith, 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
    }
    EXPECT_NE(test_support::RunProcess({CM_WIZARD_EXECUTABLE, "-platform", "no-such-platform"})
                  .exitStatus,
              0)
        << "without --help the wizard needs its platform";
}

TEST(WizardProgram, OnlyTheOptionsBeforeFilesAskForInformation) {
    const struct {
        std::vector<std::string> arguments;
        bool answered;
    } cases[] = {
        {{"clip-mender"}, false},
        {{"clip-mender", "a.avi", "--version"}, true},
        {{"clip-mender", "--", "--help"}, false},
        {{"clip-mender", "-platform", "xcb", "a.avi"}, false},
        {{"clip-mender", "--helpful.avi"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(InformationAskedFor(c.arguments).has_value(), c.answered);
    }
}

// A logout or a service stop ends the wizard in order, through its own handler, rather
// than killing it: the handler is set once the wizard is up, and the program then ends
// with status 0.
TEST(WizardProgram, TerminationEndsItInOrder) {
    for (const int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        const pid_t wizard = test_support::SpawnInOwnSession(
            {CM_WIZARD_EXECUTABLE, "-platform", "offscreen"}, nullptr);
        // The kernel says which signals the process handles: bit 15 (SIGTERM) of SigCgt.
        const auto handles = [wizard] {
            std::ifstream status("/proc/" + std::to_string(wizard) + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("SigCgt:", 0) == 0)
                    return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
            }
            return false;
        };
        bool ready = false;
        for (int wait = 0; wait < 600 && !(ready = handles()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(ready);
        ::kill(wizard, number);
        int status = 0;
        ASSERT_EQ(::waitpid(wizard, &status, 0), wizard);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}
