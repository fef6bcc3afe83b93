#include "tests/wizard/wizard_harness.h"
#include "wizard/clip_mend_app.h"

#include <QDir>
#include <QListWidget>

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
