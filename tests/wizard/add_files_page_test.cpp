/*
 * Drives the wizard's files page through its real widgets: adding by dialog or drop, removing by
 * button or key, and going on to the destination page. Controls are found by page number and
 * control id. Answers for the file dialog are queued before the click that opens it, and its
 * requests and the message boxes are recorded for checking. What the page hands over is read from
 * the sheet's job, which changes when Next leaves the page.
 */
#include "tests/wizard/wizard_harness.h"
#include "wizard/add_files_page.h"
#include "wizard/extent_list_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace wizard_test;
using namespace test_support;

namespace {

class AddFilesPageTest : public WizardTest {
protected:
    QListWidget* List() const { return ControlOf<QListWidget>(1, 1007); }
    QAbstractButton* RemoveButton() const { return ControlOf<QAbstractButton>(1, 1009); }
    // The answer has to be queued first, because click() runs the button's handler before it
    // returns.
    void Add(const QStringList& paths) {
        dialogs.fileChoices.push_back(paths);
        ControlOf<QAbstractButton>(1, 1013)->click();
        Settle();
    }
    // Drags the addresses onto the list and drops them there, as a file manager does.
    bool Drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        // Qt delivers drag events of a scrolling widget to its viewport, not to the list itself.
        // The events only point to the data, which therefore has to live until both are handled.
        QWidget* target = List()->viewport();
        const QPointF where(10, 10);
        QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // A real drag drops only where the enter was accepted, so a refused one ends here without
        // a drop event.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        Settle();
        return drop.isAccepted();
    }
};

} // namespace

TEST_F(AddFilesPageTest, TheFileDialogAsksForRecordings) {
    GoToFilesWith({});
    EXPECT_EQ(WithoutAccessKey(ControlOf<QLabel>(1, 1025)->text()),
              Text(L"TOVEK.CLIPMEND.ADDFILES.SELECTFILES"));
    EXPECT_EQ(WithoutAccessKey(ControlOf<QAbstractButton>(1, 1013)->text()),
              Text(L"TOVEK.CLIPMEND.ADDFILES.ADD"));
    EXPECT_EQ(WithoutAccessKey(ControlOf<QCheckBox>(1, 1011)->text()),
              Text(L"TOVEK.CLIPMEND.ADDFILES.DELETE"));
    Add({u"/rec/a.avi"_s});
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].filter,
              QStringLiteral("Remote Control Screen Recording(*.avi)"));
    EXPECT_EQ(dialogs.fileRequests[0].defaultSuffix, QStringLiteral("avi"));
    EXPECT_EQ(dialogs.fileRequests[0].owner, sheet->page(1));
}

// A path already listed is not added again; letter case makes other files here.
TEST_F(AddFilesPageTest, DuplicatesAndSorting) {
    GoToFilesWith({});
    // The steps build on one another in the same list. C.avi comes after b.avi, so sorting ignores
    // letter case, while A.avi and a.avi are still two entries. The last step confirms the dialog
    // with no file chosen and leaves the list alone.
    const struct {
        QStringList added;
        QStringList listed;
    } steps[] = {
        {{u"/rec/b.avi"_s, u"/rec/a.avi"_s}, {u"/rec/a.avi"_s, u"/rec/b.avi"_s}},
        {{u"/rec/a.avi"_s, u"/rec/C.avi"_s, u"/rec/b.avi"_s},
         {u"/rec/a.avi"_s, u"/rec/b.avi"_s, u"/rec/C.avi"_s}},
        {{u"/rec/A.avi"_s}, {u"/rec/A.avi"_s, u"/rec/a.avi"_s, u"/rec/b.avi"_s, u"/rec/C.avi"_s}},
        {{}, {u"/rec/A.avi"_s, u"/rec/a.avi"_s, u"/rec/b.avi"_s, u"/rec/C.avi"_s}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.added.join(QLatin1Char(' ')).toStdString());
        Add(step.added);
        EXPECT_EQ(ListTexts(1, 1007), step.listed)
            << step.added.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(AddFilesPageTest, CancellingTheDialogAddsNothing) {
    GoToFilesWith({u"/rec/a.avi"_s});
    // No value stands for a cancelled dialog, unlike the empty list of paths used elsewhere.
    dialogs.fileChoices.push_back(std::nullopt);
    ControlOf<QAbstractButton>(1, 1013)->click();
    Settle();
    EXPECT_EQ(ListTexts(1, 1007), QStringList{u"/rec/a.avi"_s});
}

TEST_F(AddFilesPageTest, RemovingANonContiguousSelectionOfThree) {
    GoToFilesWith(
        {u"/r/1.avi"_s, u"/r/2.avi"_s, u"/r/3.avi"_s, u"/r/4.avi"_s, u"/r/5.avi"_s, u"/r/6.avi"_s});
    EXPECT_FALSE(RemoveButton()->isEnabled()) << "nothing selected yet";
    // Rows 0, 2 and 5 are 1.avi, 3.avi and 6.avi. Removing by these row numbers from the top would
    // go wrong: once row 0 is gone, row 2 is 4.avi.
    for (const int row : {0, 2, 5})
        List()->item(row)->setSelected(true);
    EXPECT_TRUE(RemoveButton()->isEnabled());
    RemoveButton()->click();
    Settle();
    EXPECT_EQ(ListTexts(1, 1007), (QStringList{u"/r/2.avi"_s, u"/r/4.avi"_s, u"/r/5.avi"_s}));
    EXPECT_TRUE(Buttons().next);

    List()->selectAll();
    RemoveButton()->click();
    Settle();
    EXPECT_EQ(List()->count(), 0);
    EXPECT_FALSE(Buttons().next) << "Next needs a file";
    EXPECT_TRUE(Buttons().back);
    // Pressing Remove again with nothing selected changes nothing.
    RemoveButton()->click();
    EXPECT_EQ(List()->count(), 0);
}

// The folder the files share is offered as the destination, once.
TEST_F(AddFilesPageTest, DefaultDestination) {
    // The files must lie in the very same folder: /rec and /rec/sub give no destination although
    // one contains the other, and /rec and /REC are different folders. A destination already in
    // the job is kept.
    const struct {
        QStringList files;
        std::wstring before;
        std::wstring after;
    } cases[] = {
        {{u"/rec/a.avi"_s, u"/rec/b.avi"_s}, L"", L"/rec"},
        {{u"/rec/a.avi"_s, u"/REC/b.avi"_s}, L"", L""},
        {{u"/rec/x/a.avi"_s}, L"", L"/rec/x"},
        {{u"/rec/a.avi"_s, u"/rec/sub/b.avi"_s}, L"", L""},
        {{u"/rec/a.avi"_s, u"/rec/b.avi"_s}, L"/chosen", L"/chosen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(QLatin1Char(' ')).toStdString());
        // Each case needs a new sheet, since a destination set by the case before would count as
        // already chosen.
        sheet = std::make_unique<CClipMendMainSheet>();
        sheet->job.destinationDir = c.before;
        GoToFilesWith(c.files);
        Next();
        ASSERT_EQ(sheet->currentId(), 2);
        EXPECT_EQ(sheet->job.destinationDir, c.after);
        EXPECT_EQ(ControlOf<QLineEdit>(2, 1010)->text(), QString::fromStdWString(c.after));
        std::vector<std::wstring> keys;
        for (const auto& [path, size] : sheet->job.files) {
            keys.push_back(path);
            // At this point the job lists the paths with size 0.
            EXPECT_EQ(size, 0u);
        }
        EXPECT_EQ(keys.size(), static_cast<std::size_t>(c.files.size()));
    }
}

TEST_F(AddFilesPageTest, ReplacingTheFilesKeepsTheFirstDestination) {
    GoToFilesWith({u"/rec/a.avi"_s, u"/rec/b.avi"_s});
    Next();
    EXPECT_EQ(sheet->job.destinationDir, L"/rec");
    Back();
    List()->selectAll();
    RemoveButton()->click();
    Add({u"/other/c.avi"_s});
    Next();
    // The first Next filled the destination, so it is no longer empty and the new folder /other
    // isn't offered. The file list, in contrast, is built anew and holds only the new file.
    EXPECT_EQ(sheet->job.destinationDir, L"/rec");
    EXPECT_EQ(sheet->job.files.size(), 1u);
    EXPECT_EQ(sheet->job.files.begin()->first, L"/other/c.avi");
}

// The check box reaches the job only when the user goes on.
TEST_F(AddFilesPageTest, DeleteChoiceReachesTheJobThroughNext) {
    GoToFilesWith({u"/rec/a.avi"_s});
    auto* box = ControlOf<QCheckBox>(1, 1011);
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    EXPECT_FALSE(sheet->job.deleteSources);
    Next();
    EXPECT_TRUE(sheet->job.deleteSources);
    Back();
    EXPECT_TRUE(box->isChecked()) << "the page keeps its state";
    box->setChecked(false);
    EXPECT_TRUE(sheet->job.deleteSources);
    // This leaves the files page backwards with the box unticked, and the job still says true.
    Back();
    EXPECT_TRUE(sheet->job.deleteSources) << "Back does not take it";
    // The first Next returns to the files page; the second leaves it forwards and takes over the
    // unticked box.
    Next();
    Next();
    EXPECT_FALSE(sheet->job.deleteSources);
}

TEST_F(AddFilesPageTest, NextWithAnEmptyListIsRefused) {
    GoToFilesWith({});
    sheet->next(); // the button is disabled; the wizard's own Next still asks the page
    Settle();
    EXPECT_EQ(sheet->currentId(), 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, Text(L"TOVEK.CLIPMEND.MSGBOX.ADDFILE"));
    EXPECT_EQ(dialogs.messages[0].caption, QStringLiteral("Quorvial Harvane Clip Mender"));
    EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::None);
}

// Recordings dragged from a file manager: files by the Add rules, folders by their own
// .avi files in any letter case, nothing else.
TEST_F(AddFilesPageTest, DroppedFilesAndFolders) {
    const auto folder = MakeDropTree(dir.Path());

    GoToFilesWith({});
    // The drop counts as accepted although two of its four addresses add nothing: the .mp4 for its
    // ending, the web address because it is no local file.
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(Q(folder)), QUrl::fromLocalFile(Q(dir / "single.Avi")),
                      QUrl::fromLocalFile(Q(dir / "other.mp4")),
                      QUrl(QStringLiteral("https://example.com/remote.avi"))}));
    const QStringList expected{Q(folder / "a.avi"), Q(folder / "B.AVI"), Q(dir / "single.Avi")};
    EXPECT_EQ(ListTexts(1, 1007), expected);
    EXPECT_TRUE(Buttons().next);

    EXPECT_TRUE(Drop({QUrl::fromLocalFile(Q(folder / "a.avi"))}));
    EXPECT_EQ(ListTexts(1, 1007), expected) << "a dropped duplicate is not added";
    // The page has to build its list as a CExtentListWidget, since this cast isn't checked at run
    // time.
    const auto* list = static_cast<CExtentListWidget*>(List());
    EXPECT_EQ(list->HorizontalExtent(), ExpectedExtent(*sheet->page(1), NamesFirst(expected)));
    EXPECT_GT(list->HorizontalExtent(), 8);
}

TEST_F(AddFilesPageTest, DragsWithoutAddressesAreRefused) {
    GoToFilesWith({});
    // The path is there as plain text only, without an address list, so the drag must be refused
    // at the enter event already.
    QMimeData data;
    data.setText(u"/rec/a.avi"_s);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(List()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(List()->count(), 0);
}

// Space selects a file, Tab goes on to Remove and Space presses it: the focus stays in the
// list, on the file that followed, and Delete removes from there. No key of that path
// reaches the check box that deletes the sources, whose Space would tick it.
TEST_F(AddFilesPageTest, TheKeyboardRemovesFilesWithoutReachingTheDeleteOption) {
    GoToFilesWith({u"/r/1.avi"_s, u"/r/2.avi"_s, u"/r/3.avi"_s, u"/r/4.avi"_s});
    auto* deleteSources = ControlOf<QCheckBox>(1, 1011);
    sheet->activateWindow();
    // Qt gives the keyboard focus to a widget only in the active window, so the focus checks below
    // need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    List()->setFocus();
    // Moves the current row without selecting it, so that the selection checked next can only come
    // from Space.
    List()->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    QTest::keyClick(List(), Qt::Key_Space);
    ASSERT_EQ(List()->selectedItems().size(), 1);
    // At most four Tabs, so a broken tab order ends in the failed check below and not in an
    // endless loop.
    for (int tabs = 0; tabs < 4 && QApplication::focusWidget() != RemoveButton(); ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), RemoveButton()) << "Tab leads from the list to Remove";
    QTest::keyClick(RemoveButton(), Qt::Key_Space);
    Settle();
    EXPECT_EQ(ListTexts(1, 1007), (QStringList{u"/r/1.avi"_s, u"/r/3.avi"_s, u"/r/4.avi"_s}));
    EXPECT_EQ(QApplication::focusWidget(), List());
    ASSERT_NE(List()->currentItem(), nullptr);
    // With row 1 gone, 3.avi has moved up into it and is both current and selected, ready for
    // Delete without another key.
    EXPECT_EQ(List()->currentItem()->text(), u"/r/3.avi"_s);
    EXPECT_TRUE(List()->currentItem()->isSelected());

    // Delete removes the selection; after the last file the next one up is taken.
    const struct {
        // Starting from 1, 3 and 4 with 3.avi selected, Delete lets 4.avi move up into row 1.
        // Removing that one leaves nothing below, so the selection goes up to 1.avi. After the
        // last file there is no current item, which the check reads as an empty string.
        QStringList left;
        QString current;
    } steps[] = {
        {{u"/r/1.avi"_s, u"/r/4.avi"_s}, u"/r/4.avi"_s},
        {{u"/r/1.avi"_s}, u"/r/1.avi"_s},
        {{}, QString()},
    };
    for (const auto& step : steps) {
        QTest::keyClick(List(), Qt::Key_Delete);
        Settle();
        EXPECT_EQ(ListTexts(1, 1007), step.left);
        EXPECT_EQ(QApplication::focusWidget(), List());
        EXPECT_EQ(List()->currentItem() != nullptr ? List()->currentItem()->text() : QString(),
                  step.current);
    }
    // The focus has stayed in the empty list, so Space lands there and not on the check box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(deleteSources->isChecked());
    EXPECT_FALSE(Buttons().next);
}

// Files of one long folder look alike from the left: each row shows the file's name
// first, the whole path in its tooltip, and scrolls as far as what it shows needs.
TEST_F(AddFilesPageTest, RowsShowTheNameFirstAndThePathAsTooltip) {
    const QString folder = u"/data/recordings of the weekly planning meetings/december"_s;
    GoToFilesWith({folder + u"/call 7.avi"_s, folder + u"/call 8.avi"_s});
    auto* list = static_cast<CExtentListWidget*>(List());
    QStringList shown;
    for (int row = 0; row < list->count(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        // The item's text remains the plain path that the job and the duplicate check rely on; the
        // name comes first only in what is drawn.
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), list->item(row)->text());
        shown.push_back(list->ShownText(*list->item(row)));
    }
    EXPECT_EQ(shown,
              (QStringList{u"call 7.avi \u2014 "_s + folder, u"call 8.avi \u2014 "_s + folder}));
    EXPECT_EQ(list->HorizontalExtent(), ExpectedExtent(*sheet->page(1), shown));

    // A file in the root folder keeps the slash as its folder, while a bare name has no folder and
    // gets no dash.
    const struct {
        QString path;
        QString shown;
    } cases[] = {
        {u"/a.avi"_s, u"a.avi \u2014 /"_s},
        {u"/r/a.avi"_s, u"a.avi \u2014 /r"_s},
        {u"a.avi"_s, u"a.avi"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameFirst(c.path), c.shown);
}
