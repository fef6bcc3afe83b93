/*
 * Drives the whole wizard by its own buttons and checks what a user would meet: page order,
 * enabled buttons, cancelling, closing during a run, the order of the run and access keys. Each
 * test puts recordings into a temporary folder, queues answers in the fake dialogs, and then walks
 * the pages with the fixture's helpers. A queued answer has to be there before the click that asks
 * for it, because the fake reads an empty file or folder queue as a cancelled dialog. State is
 * read after the helpers have processed events, or from signal handlers while the run is still
 * going on.
 */
#include "tests/support/recording_builder.h"
#include "tests/wizard/wizard_harness.h"
#include "wizard/add_files_page.h"
#include "wizard/do_job_page.h"
#include "wizard/elided_label.h"
#include "wizard/finish_page.h"
#include "wizard/review_page.h"
#include "wizard/set_dest_page.h"
#include "wizard/welcome_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <map>

using namespace Qt::StringLiterals;
using namespace wizard_test;
using namespace test_support;

namespace {

class SheetTest : public WizardTest {};

} // namespace

TEST_F(SheetTest, SixPagesInOrderUnderTheirCaption) {
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Quorvial Clip Mender"));
    EXPECT_FALSE(sheet->testOption(QWizard::HaveHelpButton));
    // Checked ahead of the window icon, so that a resource missing from the binary is told apart
    // from a sheet that does not set its icon.
    ASSERT_TRUE(QFile::exists(u":/ICON/128"_s)) << "the program's icon is built in";
    EXPECT_FALSE(sheet->windowIcon().availableSizes().isEmpty());
    // The other tests and the harness address pages by these bare numbers, so inserting or moving
    // a page changes what their literals 0 to 5 mean.
    EXPECT_EQ(sheet->pageIds(), (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_NE(qobject_cast<CClipMendWelcomePage*>(sheet->page(0)), nullptr);
    EXPECT_NE(qobject_cast<CClipMendAddFilesPage*>(sheet->page(1)), nullptr);
    EXPECT_NE(qobject_cast<CClipMendSetDestPage*>(sheet->page(2)), nullptr);
    EXPECT_NE(qobject_cast<CClipMendReviewPage*>(sheet->page(3)), nullptr);
    EXPECT_NE(qobject_cast<CClipMendDoJobPage*>(sheet->page(4)), nullptr);
    EXPECT_NE(qobject_cast<CClipMendFinishPage*>(sheet->page(5)), nullptr);
    Show();
    EXPECT_EQ(sheet->currentId(), 0);
}

// Every page, forwards and back, enables exactly the buttons it allows.
TEST_F(SheetTest, ButtonsOnEveryPageBackIncluded) {
    WriteFileBytes(dir / "a.avi", CutOffRecording(20));
    const QString cancel = sheet->buttonText(QWizard::CancelButton);
    // The fields run back, next, finish, cancel and then the Cancel button's text, in the order
    // Buttons() fills them. A button that is hidden counts as false just as a disabled one does.
    const ButtonStates nextOnly{false, true, false, true, cancel};
    const ButtonStates backOnly{true, false, false, true, cancel};
    const ButtonStates backNext{true, true, false, true, cancel};

    Show();
    EXPECT_EQ(Buttons(), nextOnly) << "welcome";
    Next();
    EXPECT_EQ(sheet->currentId(), 1);
    EXPECT_EQ(Buttons(), backOnly) << "files, empty list";
    // Queued before the click below; with nothing queued the fake would report a cancelled dialog
    // and the list would stay empty.
    dialogs.fileChoices.push_back(QStringList{Q(dir / "a.avi")});
    ControlOf<QAbstractButton>(1, 1013)->click();
    Settle();
    EXPECT_EQ(Buttons(), backNext) << "files, one file";
    Back();
    EXPECT_EQ(sheet->currentId(), 0);
    EXPECT_EQ(Buttons(), nextOnly) << "welcome again";
    Next();
    // Next is enabled at once this time, unlike on the first visit, because the file added before
    // is still in the list after a trip to the welcome page.
    EXPECT_EQ(Buttons(), backNext) << "files again";
    Next();
    EXPECT_EQ(sheet->currentId(), 2);
    EXPECT_EQ(Buttons(), backNext) << "destination";
    Next();
    EXPECT_EQ(sheet->currentId(), 3);
    EXPECT_EQ(Buttons(), backNext) << "review";
    Back();
    EXPECT_EQ(sheet->currentId(), 2);
    EXPECT_EQ(Buttons(), backNext) << "destination again";
    Back();
    EXPECT_EQ(sheet->currentId(), 1);
    EXPECT_EQ(Buttons(), backNext) << "files from the destination";
    Next();
    Next();
    ASSERT_EQ(sheet->currentId(), 3);

    // The run asks for no buttons at all; Cancel stays for the cancellation request.
    std::vector<ButtonStates> duringRun;
    auto* bar = ControlOf<QProgressBar>(4, 1007);
    // The buttons are sampled from inside the run, at each change of the bar, because RunToFinish
    // returns only when the finish page is already showing.
    QObject::connect(bar, &QProgressBar::valueChanged, bar,
                     [&] { duringRun.push_back(Buttons()); });
    RunToFinish();
    // Without a sample the loop below would have nothing to compare and the test would pass
    // without having looked at the run page.
    ASSERT_FALSE(duringRun.empty());
    for (const ButtonStates& states : duringRun)
        EXPECT_EQ(states, (ButtonStates{false, false, false, true, cancel})) << "run";
    // On the last page the Cancel button is out of use, yet its text has changed to Close, so the
    // text is compared with a literal here and not with the one kept at the start.
    EXPECT_EQ(Buttons(), (ButtonStates{false, false, true, false, QStringLiteral("Close")}))
        << "finish";

    // The run is over: Finish is the default button and has the focus, so Enter
    // finishes, and Escape closes the wizard as Finish does.
    const auto* finish = qobject_cast<QPushButton*>(sheet->button(QWizard::FinishButton));
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(finish->isDefault());
    EXPECT_TRUE(finish->hasFocus());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(sheet->isVisible());
    // QDialog by itself answers Escape with a rejection, so Accepted shows that the wizard handles
    // the key differently once the run is over.
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

// Cancel on the first four pages closes the wizard without a question and leaves every
// file alone.
TEST_F(SheetTest, CancelClosesTheFirstFourPagesWithoutAQuestion) {
    for (int target = 0; target <= 3; ++target) {
        SCOPED_TRACE(target);
        // Each round needs a new sheet, since the one before was closed on some later page with a
        // result already set. The fake dialogs are shared between rounds, so their recorded
        // messages are cleared as well.
        sheet = std::make_unique<CClipMendMainSheet>();
        dialogs.messages.clear();
        const auto source = dir / "a.avi";
        WriteFileBytes(source, CutOffRecording(20));
        const Bytes before = ReadFileBytes(source);
        // The helper ends on page 1 in each case. For target 0 no file is chosen and Back returns
        // to the welcome page; the other targets need a file, or Next would stay disabled.
        GoToFilesWith(target >= 1 ? QStringList{Q(source)} : QStringList{});
        if (target == 0)
            Back();
        // For target 3 this presses Next for page 1 and page 2, which leads from the files to the
        // review; for targets 0 and 1 it does not press at all.
        for (int page = 1; page < target; ++page)
            Next();
        ASSERT_EQ(sheet->currentId(), target);

        Press(QWizard::CancelButton);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(ReadFileBytes(source), before);
        // The source is written under the same name in each round, so the count stays at 1 from
        // round to round unless the wizard itself leaves something in the folder.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            ++entries;
        EXPECT_EQ(entries, 1u) << "nothing but the source";
    }
}

// The run goes by the job's ordinal order, which is not the order the lists show.
TEST_F(SheetTest, RunOrderIsOrdinalNotTheListOrder) {
    // The names are picked so that the two orders differ: by code value 'B' (0x42) comes before
    // 'a' (0x61), while without regard to case a comes before b.
    WriteFileBytes(dir / "B.avi", CutOffRecording(20));
    WriteFileBytes(dir / "a.avi", CutOffRecording(20));
    GoToFilesWith({Q(dir / "a.avi"), Q(dir / "B.avi")});
    EXPECT_EQ(ListTexts(1, 1007), (QStringList{Q(dir / "a.avi"), Q(dir / "B.avi")}));
    GoToReview(dir.Path(), false);
    EXPECT_EQ(ListTexts(3, 1012), (QStringList{Q(dir / "a.avi"), Q(dir / "B.avi")}));
    RunToFinish();
    EXPECT_EQ(sheet->job.log,
              (std::vector<std::wstring>{W(dir / "B.avi"), W(dir / "a.avi"), L"Repair finished."}));
}

// The close box and Escape during the run ask to cancel instead of closing.
TEST_F(SheetTest, TheRunPageNeverCloses) {
    WriteFileBytes(dir / "a.avi", CutOffRecording(200));
    GoToFilesWith({Q(dir / "a.avi")});
    GoToReview(dir.Path(), false);
    // One question is expected but two answers are queued. Were a second question asked, the
    // fake's default of Yes would cancel the run; with No queued, the run goes on and the message
    // count shows the mistake.
    dialogs.answers = {MessageAnswer::No, MessageAnswer::No};
    auto* label = ControlOf<CMiddleElidedLabel>(4, 1015);
    // Starts as true so that the check after the run also fails if the handler was never called.
    bool closed = true;
    int tries = 0;
    QObject::connect(label, &CMiddleElidedLabel::fullTextChanged, label, [&] {
        // The label can change its text again later in the run; only the first change may send the
        // two requests, or the message count would depend on how often the label changes.
        if (tries > 0)
            return;
        ++tries;
        closed = sheet->close();
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
    });
    RunToFinish();
    EXPECT_FALSE(closed);
    EXPECT_EQ(tries, 1);
    // Both requests fold into one pending cancel: one question, answered No.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, Text(L"TOVEK.CLIPMEND.MSGBOX.CANCELQ"));
    EXPECT_EQ(sheet->job.log, (std::vector<std::wstring>{W(dir / "a.avi"), L"Repair finished."}));
}

// Every control the keyboard reaches has an access key, on every page, and no two keys
// of a page or of the wizard's buttons are the same; Alt and the key takes the user there.
TEST_F(SheetTest, EveryControlHasAnAccessKeyOfItsOwn) {
    std::filesystem::create_directories(dir / "out");
    test_support::WriteFileBytes(dir / "a.avi", CutOffRecording(20));
    std::map<int, QStringList> keysOnPage;
    // Gathers the access keys of the page now showing. The set of keys is new for each call, so
    // two pages may use the same key, but a page may not reuse one of the visible navigation
    // buttons.
    const auto collect = [&] {
        QSet<QString> keys;
        for (const QWizard::WizardButton which :
             {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton}) {
            const QAbstractButton* button = sheet->button(which);
            if (button->isVisible())
                keys.insert(QKeySequence::mnemonic(button->text()).toString());
        }
        QWidget* page = sheet->currentPage();
        for (QWidget* control : page->findChildren<QWidget*>()) {
            QString text;
            // A label takes part only if it has a buddy, because its access key then moves the
            // focus to that control. Other labels and widgets without a text of this kind are
            // skipped.
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                text = button->text();
            else if (auto* label = qobject_cast<QLabel*>(control); label && label->buddy())
                text = label->text();
            else
                continue;
            SCOPED_TRACE(text.toStdString());
            // The letter after the '&' becomes a shortcut, so "&Add" gives Alt+A; a text without a
            // marked letter gives an empty sequence, which the next check reports.
            const QString key = QKeySequence::mnemonic(text).toString();
            EXPECT_FALSE(key.isEmpty()) << "no access key";
            EXPECT_FALSE(keys.contains(key)) << key.toStdString() << " is taken";
            keys.insert(key);
            keysOnPage[sheet->currentId()].push_back(text);
        }
    };
    // Stays queued until the folder button on page 2 is clicked, further down.
    dialogs.directoryChoices.push_back(QUrl::fromLocalFile(Q(dir / "out")));
    GoToFilesWith({Q(dir / "a.avi")});
    collect();
    // Alt and the key of the list's label puts the focus into the list.
    sheet->activateWindow();
    // Shortcuts and focus work only in the active window, so the key press has to wait for the
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    const QKeySequence listKey = QKeySequence::mnemonic(ControlOf<QLabel>(1, 1025)->text());
    QTest::keySequence(sheet.get(), listKey);
    EXPECT_EQ(QApplication::focusWidget(), ControlOf<QWidget>(1, 1007));
    Next();
    collect();
    ControlOf<QAbstractButton>(2, 1008)->click();
    Next();
    RunToFinish();
    collect();
    EXPECT_EQ(keysOnPage[1].size(), 4) << "the list's label, Add, Remove and the check box";
    EXPECT_EQ(keysOnPage[2].size(), 2) << "Browse and the check box";
    EXPECT_EQ(keysOnPage[5].size(), 2) << "Details and the folder's label";
}
