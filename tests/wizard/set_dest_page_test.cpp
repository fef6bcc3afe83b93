/*
 * Exercises the wizard's destination page, number 2, with the folder chooser and the stored
 * overwrite choice behind it. A typed folder reaches the job when Next accepts it, a browsed one
 * as soon as it is picked, and the overwrite box is stored on Next. The folder field passes on the
 * focus it receives, so the focus tests need an active window. Chooser answers are queued in the
 * fake dialogs before the step that uses them, and messages and start folders are read back from
 * the same object.
 */
#include "tests/wizard/wizard_harness.h"
#include "wizard/dir_dialog.h"
#include "wizard/overwrite_setting.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace wizard_test;
using namespace test_support;

namespace {

// QSettings cannot be copied; returning it by value works because the object is constructed
// directly in the caller. Format, scope and both names have to match those the program uses, or
// the tests would look at a different store.
QSettings OverwriteSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, u"QuorvialHarvane"_s,
                     u"OperatorDesk"_s);
}

class SetDestPageTest : public WizardTest {
protected:
    void GoToDestination() {
        GoToFilesWith({Q(dir / "a.avi")});
        Next();
        ASSERT_EQ(sheet->currentId(), 2);
        sheet->activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the focus checks would
        // say nothing about the page.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }
    // This and the two accessors below look the control up on every call, so they stay valid when
    // a test replaces the sheet. A pointer kept across the replacement would dangle.
    QLineEdit* Edit() const { return ControlOf<QLineEdit>(2, 1010); }
    QCheckBox* AskBox() const { return ControlOf<QCheckBox>(2, 1094); }
    QAbstractButton* BrowseButton() const { return ControlOf<QAbstractButton>(2, 1008); }
};

} // namespace

TEST_F(SetDestPageTest, TextsFromTheCatalog) {
    GoToDestination();
    EXPECT_EQ(ControlOf<QLabel>(2, 1028)->text(), Text(L"TOVEK.CLIPMEND.SETDEST.LINE1"));
    EXPECT_EQ(ControlOf<QLabel>(2, 1029)->text(), Text(L"TOVEK.CLIPMEND.SETDEST.LINE2"));
    EXPECT_EQ(WithoutAccessKey(BrowseButton()->text()), Text(L"TOVEK.CLIPMEND.SETDEST.BROWSE"));
    EXPECT_EQ(WithoutAccessKey(AskBox()->text()),
              Text(L"TOVEK.CLIPMEND.SETDEST.ASKPERMISSION_OVERWRITE"));
}

// What the field holds when the user goes on, and what becomes of it.
TEST_F(SetDestPageTest, Validation) {
    std::filesystem::create_directory(dir / "out");
    WriteFileBytes(dir / "file.txt", Bytes(3, 'x'));
    const wchar_t* const empty = L"TOVEK.CLIPMEND.SETDEST.NODESTDIR";
    const wchar_t* const invalid = L"TOVEK.CLIPMEND.SETDEST.INVDESTDIR";
    // Trailing slashes are dropped before storing, so "out", "out/" and "out///" all store the
    // same folder. A path to a file is refused with the same message as one that does not exist;
    // an empty field has a message of its own.
    const struct {
        QString typed;
        const wchar_t* message; // null: accepted
        std::wstring stored;
    } cases[] = {
        {Q(dir / "out"), nullptr, W(dir / "out")},
        {Q(dir / "out") + u"/"_s, nullptr, W(dir / "out")},
        {Q(dir / "out") + u"///"_s, nullptr, W(dir / "out")},
        {u""_s, empty, {}},
        // The root folder is a folder like any other.
        {u"///"_s, nullptr, L"/"},
        {Q(dir / "file.txt"), invalid, {}},
        {Q(dir / "missing"), invalid, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A fresh sheet starts each case on the first page again, which GoToDestination relies on.
        sheet = std::make_unique<CClipMendMainSheet>();
        dialogs.messages.clear();
        GoToDestination();
        // A marker that no case stores, set after the page has come up: finding it later proves
        // that a refused entry left the job alone.
        sheet->job.destinationDir = L"/before";
        Edit()->setText(c.typed);
        Next();
        if (c.message == nullptr) {
            EXPECT_EQ(sheet->currentId(), 3);
            EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_EQ(sheet->job.destinationDir, c.stored);
            continue;
        }
        EXPECT_EQ(sheet->currentId(), 2);
        EXPECT_EQ(sheet->job.destinationDir, L"/before") << "nothing stored";
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const MessageRequest& box = dialogs.messages[0];
        EXPECT_EQ(box.text, Text(c.message));
        EXPECT_EQ(box.caption, u"Quorvial Harvane Clip Mender"_s);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
        EXPECT_EQ(box.icon, MessageIcon::Warning);
        EXPECT_EQ(box.owner, sheet->page(2));
        // The field passes the focus on to Browse; a refused folder stays selected.
        EXPECT_EQ(QApplication::focusWidget(), BrowseButton());
        // Left out for the empty field, which has no text to select.
        if (c.message == invalid) {
            EXPECT_EQ(Edit()->selectedText(), c.typed);
        }
    }
}

TEST_F(SetDestPageTest, TheFieldHandsItsFocusToBrowse) {
    GoToFilesWith({Q(dir / "a.avi")});
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    Next();
    ASSERT_EQ(sheet->currentId(), 2);
    EXPECT_NE(QApplication::focusWidget(), Edit()) << "not even when the page comes up";

    Edit()->setFocus(Qt::MouseFocusReason);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), BrowseButton());
    EXPECT_FALSE(Edit()->hasSelectedText());
}

namespace {

// Whether the field looks as a field without focus does: no selection and no caret. What
// it shows is held against what it shows once it has been told that it lost the focus.
bool LooksUnfocused(QLineEdit& field) {
    const QImage shown = field.grab().toImage();
    // Delivers the event to the field without moving the application's focus. A caret or selection
    // visible until then disappears and makes the two pictures differ. The field has been told of
    // a loss of focus afterwards, so this check belongs at the end of a test.
    QFocusEvent lost(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(&field, &lost);
    return !field.hasSelectedText() && shown == field.grab().toImage();
}

} // namespace

// However the keyboard brings the focus to the field, it moves on as a click's does: to
// Browse, or with Shift+Tab from Browse on to the control before the field, leaving the
// field without selection or caret.
TEST_F(SetDestPageTest, KeyboardFocusPassesTheFieldAsAClickDoes) {
    enum class Arrival { EnteringThePage, Tab, ShiftTabFromBrowse };
    for (const Arrival arrival :
         {Arrival::EnteringThePage, Arrival::Tab, Arrival::ShiftTabFromBrowse}) {
        SCOPED_TRACE(static_cast<int>(arrival));
        sheet = std::make_unique<CClipMendMainSheet>();
        // Set before the page is entered, which fills the field from the job. The field needs text
        // in it, or a wrongly made selection could not show. The folder is not created, since this
        // test does not go on to the next page.
        sheet->job.destinationDir = W(dir / "recordings");
        GoToDestination();
        ASSERT_EQ(Edit()->text(), Q(dir / "recordings"));
        // The control the focus leaves the field for going backwards.
        QWidget* beforeField = Edit()->previousInFocusChain();
        // The focus chain is a ring of the window's widgets, including hidden ones and ones Tab
        // does not stop at; both kinds are skipped. The visible Browse button is in the ring, so
        // the walk ends.
        while (!(beforeField->focusPolicy() & Qt::TabFocus) || !beforeField->isVisible())
            beforeField = beforeField->previousInFocusChain();

        QWidget* expected = BrowseButton();
        switch (arrival) {
        // GoToDestination has already brought the focus to the page, so there is nothing left to
        // do.
        case Arrival::EnteringThePage:
            break;
        case Arrival::Tab:
            beforeField->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(beforeField, Qt::Key_Tab);
            break;
        case Arrival::ShiftTabFromBrowse:
            // Qt reports Shift+Tab as Key_Backtab. The focus is on Browse already, where entering
            // the page left it.
            QTest::keyClick(BrowseButton(), Qt::Key_Backtab, Qt::ShiftModifier);
            expected = beforeField;
            break;
        }
        Settle();
        EXPECT_EQ(QApplication::focusWidget(), expected);
        EXPECT_FALSE(Edit()->hasSelectedText()) << Edit()->selectedText().toStdString();
        EXPECT_TRUE(LooksUnfocused(*Edit()));
    }
}

TEST_F(SetDestPageTest, BrowsingSetsTheJobAtOnce) {
    std::filesystem::create_directory(dir / "picked");
    GoToDestination();
    dialogs.directoryChoices.push_back(QUrl::fromLocalFile(Q(dir / "picked")));
    BrowseButton()->click();
    EXPECT_EQ(Edit()->text(), Q(dir / "picked"));
    // The job has the folder before Next is pressed, unlike a typed one.
    EXPECT_EQ(sheet->job.destinationDir, W(dir / "picked"));
    ASSERT_EQ(dialogs.directoryStarts.size(), 1u);
    EXPECT_TRUE(dialogs.directoryStarts[0].isEmpty()) << "no preselected folder";
    Back();
    EXPECT_EQ(sheet->job.destinationDir, W(dir / "picked")) << "kept after Back";

    Next();
    // Cancelling, or a place without a local path, changes nothing.
    for (const std::optional<QUrl>& choice :
         {std::optional<QUrl>(), std::optional<QUrl>(QUrl(u"smb://server/share"_s))}) {
        // An empty optional stands for a cancelled chooser; the smb address is a choice that QUrl
        // cannot turn into a local file.
        dialogs.directoryChoices.push_back(choice);
        BrowseButton()->click();
        EXPECT_EQ(Edit()->text(), Q(dir / "picked"));
        EXPECT_EQ(sheet->job.destinationDir, W(dir / "picked"));
    }
}

// The overwrite choice outlives the program in the user's settings, which the tests
// keep in a folder of their own.
TEST_F(SetDestPageTest, TheOverwriteSettingRoundTrip) {
    // Looks at where the settings file lies before the steps below store anything in it.
    const QString settingsFile = OverwriteSettings().fileName();
    EXPECT_FALSE(settingsFile.startsWith(QDir::homePath() + u"/.config"_s))
        << settingsFile.toStdString();
    EXPECT_TRUE(settingsFile.endsWith(u"/QuorvialHarvane/OperatorDesk.conf"_s));

    GoToDestination();
    EXPECT_TRUE(AskBox()->isChecked()) << "no setting yet: ask";
    AskBox()->setChecked(false);
    Next();
    EXPECT_FALSE(sheet->job.askBeforeOverwrite);
    // Read through a QSettings object of its own, so the value comes from the store and not from
    // the page.
    EXPECT_EQ(OverwriteSettings().value(u"ClipMenderAskPermissionOverwrite"_s).toInt(), 0);

    // The next program run shows the box cleared.
    sheet = std::make_unique<CClipMendMainSheet>();
    GoToDestination();
    EXPECT_FALSE(AskBox()->isChecked());

    // A change not confirmed by Next is forgotten on the next visit.
    AskBox()->setChecked(true);
    // Leaving by Back does not store the tick, so the next visit reads the 0 saved by the earlier
    // Next.
    Back();
    Next();
    EXPECT_FALSE(AskBox()->isChecked());

    AskBox()->setChecked(true);
    Next();
    EXPECT_TRUE(sheet->job.askBeforeOverwrite);
    EXPECT_EQ(OverwriteSettings().value(u"ClipMenderAskPermissionOverwrite"_s).toInt(), 1);
}

TEST_F(SetDestPageTest, SettingsThisProgramDidNotWriteMeanAsk) {
    // A missing value, text that is no number and a number too large for an int all mean ask.
    // Among readable values 1 asks, while 0 and 2 do not, and "0" as text counts as the number.
    // 0x100000000 is 2 to the 32nd: cut down to 32 bits it would read as 0 and turn the question
    // off, so its range has to be checked.
    const struct {
        QVariant stored;
        bool ask;
    } cases[] = {
        {QVariant(), true},
        {QVariant(1), true},
        {QVariant(0), false},
        {QVariant(2), false},
        {QVariant(u"abc"_s), true},
        {QVariant(u"0"_s), false},
        {QVariant(Q_INT64_C(0x100000000)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSettings settings = OverwriteSettings();
        // An invalid QVariant stands for no setting at all, so the key is removed, which also
        // clears what an earlier test may have left.
        if (c.stored.isValid())
            settings.setValue(u"ClipMenderAskPermissionOverwrite"_s, c.stored);
        else
            settings.remove(u"ClipMenderAskPermissionOverwrite"_s);
        // Writes the change out before LoadAskBeforeOverwrite reads the setting.
        settings.sync();
        EXPECT_EQ(LoadAskBeforeOverwrite(), c.ask);
    }
}

// The folder chooser behind Browse.
TEST_F(SetDestPageTest, FolderPicker) {
    std::filesystem::create_directories(dir / "root" / "inside");
    std::filesystem::create_directory(dir / "outside");
    // Cancelling leaves `path` as it was, but a choice without a local path fails and still puts
    // its address there. A missing root folder fails before the chooser opens. With a root, the
    // chooser starts in it and a folder outside is refused, `path` untouched; without one it
    // starts in `selectedDir`.
    const struct {
        std::wstring rootDir;
        std::wstring selectedDir;
        std::optional<QUrl> choice;
        bool chooserShown;
        QString start;
        bool result;
        std::wstring path;
    } cases[] = {
        {L"", L"", std::nullopt, true, u""_s, false, L"unchanged"},
        {L"", L"", QUrl::fromLocalFile(Q(dir / "outside")), true, u""_s, true, W(dir / "outside")},
        {L"", L"", QUrl(u"trash:/"_s), true, u""_s, false, L"trash:/"},
        {W(dir / "missing"), L"", QUrl::fromLocalFile(Q(dir.Path())), false, u""_s, false,
         L"unchanged"},
        {W(dir / "root"), L"", QUrl::fromLocalFile(Q(dir / "root" / "inside")), true,
         Q(dir / "root"), true, W(dir / "root" / "inside")},
        {W(dir / "root"), L"", QUrl::fromLocalFile(Q(dir / "outside")), true, Q(dir / "root"),
         false, L"unchanged"},
        {L"", W(dir / "outside"), QUrl::fromLocalFile(Q(dir / "outside")), true, Q(dir / "outside"),
         true, W(dir / "outside")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        dialogs.directoryStarts.clear();
        // Replaces the whole queue, because the case with the missing root leaves its answer
        // unused and the next case would otherwise get it.
        dialogs.directoryChoices = {c.choice};
        CDirDialog picker;
        picker.path = L"unchanged";
        picker.rootDir = c.rootDir;
        picker.selectedDir = c.selectedDir;
        EXPECT_EQ(picker.DoBrowse(), c.result);
        EXPECT_EQ(picker.path, c.path);
        // Fatal on a mismatch, so the element read below is known to exist.
        ASSERT_EQ(dialogs.directoryStarts.size(), c.chooserShown ? 1u : 0u);
        if (c.chooserShown) {
            EXPECT_EQ(dialogs.directoryStarts[0], c.start);
        }
    }
}
