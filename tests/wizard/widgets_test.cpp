/*
 * Tests the wizard's building blocks outside the wizard: the list that scrolls sideways, its
 * sorting, texts assigned by control id, the label that shortens paths, and the real file dialog.
 * Each test builds its own small page or widget and compares measured sizes with ones worked out
 * from the same font. The dialog test differs from the others in that the call under test blocks,
 * so its inspection is queued beforehand and runs inside the dialog's event loop.
 */
#include "tests/wizard/wizard_harness.h"
#include "wizard/control_texts.h"
#include "wizard/elided_label.h"
#include "wizard/extent_list_widget.h"
#include "wizard/user_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TEST(ListExtent, WidestItemPlusEight) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* list = new CExtentListWidget(&page);
    layout->addWidget(list);
    page.resize(200, 150);

    UpdateHorizontalExtent(*list, page);
    // The eight extra pixels belong to the widest item, so a list without items gets 0 and not 8.
    EXPECT_EQ(list->HorizontalExtent(), 0) << "an empty list";

    const QString wide = u"/a/rather/long/path/that/is/wider/than/the/list/itself.avi"_s;
    // The widest text is added between two shorter ones, so taking just the first or the last item
    // would give a wrong extent.
    for (const QString& text : {u"/short.avi"_s, wide, u"/medium/path.avi"_s})
        list->addItem(text);
    UpdateHorizontalExtent(*list, page);
    // Measured with the page's font, the page being the second argument of UpdateHorizontalExtent.
    const int extent = page.fontMetrics().horizontalAdvance(wide) + 8;
    EXPECT_EQ(list->HorizontalExtent(), extent);

    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The bar covers the part of the extent that does not fit: with an extent of 400 and a
    // viewport 180 wide, the maximum is 220.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), extent - list->viewport()->width());
    page.resize(300, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), extent - list->viewport()->width())
        << "kept when the view lays itself out again";
    // The 100 spare pixels cover the layout's margins and the list's frame, so the viewport is
    // wider than the extent and the maximum has to stop at 0 instead of going negative.
    page.resize(extent + 100, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "no scrolling when everything fits";
}

TEST(ListExtent, SortsWithoutRegardToCase) {
    QListWidget list;
    list.setSortingEnabled(true);
    // Both letters that come in two cases are added small letter first, yet the capital is
    // expected first, so equal letters are ordered by their code and not by when they were added.
    for (const QString& text : {u"b"_s, u"C"_s, u"a"_s, u"B"_s, u"A"_s})
        list.addItem(new CCaseInsensitiveItem(text));
    QStringList order;
    for (int row = 0; row < list.count(); ++row)
        order.push_back(list.item(row)->text());
    EXPECT_EQ(order, (QStringList{u"A"_s, u"a"_s, u"B"_s, u"b"_s, u"C"_s}));
}

TEST(ControlTexts, SetByIdKeepingTemplateTextsForUnknownKeys) {
    QWidget page;
    auto* label = new QLabel(u"template"_s, &page);
    label->setProperty(ControlIdProperty, 1025);
    auto* box = new QCheckBox(u"box template"_s, &page);
    box->setProperty(ControlIdProperty, 1011);
    // Id 0 stands for the page's own title. A key the catalog lacks leaves the template text, and
    // an id without a control is passed over. The null key ends the table: were the entry after it
    // applied, the label would not keep its "template" text.
    const DialogTextEntry table[] = {
        {0, L"TOVEK.CLIPMEND.LOG.FINISHED"},
        {1025, L"TOVEK.CLIPMEND.NO.SUCH.KEY"},
        {1011, L"TOVEK.CLIPMEND.ADDFILES.DELETE"},
        {4711, L"TOVEK.CLIPMEND.ADDFILES.ADD"},
        {0, nullptr},
        {1025, L"TOVEK.CLIPMEND.ADDFILES.ADD"},
    };
    SetPageTexts(page, table);
    EXPECT_EQ(page.windowTitle(), u"Repair finished."_s);
    EXPECT_EQ(label->text(), u"template"_s);
    EXPECT_EQ(box->text(), u"Delete source files after repair"_s);
    EXPECT_EQ(FindControl(page, 4711), nullptr);
    EXPECT_EQ(FindControl(page, 1011), box);
}

TEST(ElidedLabel, LongPathsGiveWayInTheMiddle) {
    CMiddleElidedLabel label;
    label.resize(150, 20);
    const QString path = u"/recordings/2026/december/a/long/way/down/meeting with the team.avi"_s;
    label.SetFullText(path);
    EXPECT_EQ(label.FullText(), path);
    EXPECT_EQ(label.toolTip(), path);
    // text() holds the shortened form, while FullText() and the tool tip keep the whole path.
    const QString shown = label.text();
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(u"/rec"_s));
    EXPECT_TRUE(shown.endsWith(u".avi"_s));
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 150);

    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    // Growing has to start again from the full path; shortening the text already shown could not
    // bring the lost middle back.
    label.resize(2000, 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(label.text(), path) << "a wide label shows it whole";
}

// The program's own file dialog shows recordings whatever the letter case of ".avi".
TEST(QtUserDialogs, TheFileDialogListsRecordingsInAnyLetterCase) {
    test_support::TempDir dir;
    for (const char* name : {"a.avi", "B.AVI", "c.Avi", "notes.txt", "d.avi.txt"})
        test_support::WriteFileBytes(dir / name, test_support::Bytes(4, 'x'));
    const QString folder = wizard_test::Q(dir.Path());
    const QString previous = QDir::currentPath();
    // ChooseOpenFiles is given no folder, so the test makes its own folder the current directory.
    // That setting belongs to the whole process and is put back below.
    QDir::setCurrent(folder);

    QStringList listed;
    bool inspected = false;
    // The call below does not return while the dialog is open, so the inspection is queued first
    // and runs once the dialog's event loop handles the timer.
    QTimer::singleShot(0, qApp, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        auto* view = dialog->findChild<QListView*>(u"listView"_s);
        if (view != nullptr) {
            // The dialog reads the folder on a thread of its own.
            const bool loaded = QTest::qWaitFor(
                [view] { return view->model()->rowCount(view->rootIndex()) >= 3; }, 5000);
            // Whatever else the folder holds has arrived by now as well.
            QTest::qWait(loaded ? 100 : 0);
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                listed.push_back(view->model()->index(row, 0, root).data().toString());
            inspected = true;
        }
        // Stands outside the check for the view, because the dialog must be closed in that case
        // too; otherwise ChooseOpenFiles would not return.
        dialog->reject();
    });
    const auto chosen = UserDialogs().ChooseOpenFiles(
        nullptr, u"Remote Control Screen Recording(*.avi)"_s, u"avi"_s);
    // Restored before the checks, since a failing ASSERT leaves the test at once.
    QDir::setCurrent(previous);
    EXPECT_FALSE(chosen.has_value()) << "cancelled";
    ASSERT_TRUE(inspected);
    listed.sort(Qt::CaseInsensitive);
    // "d.avi.txt" is missing although it contains ".avi", because the pattern has to match up to
    // the end of the name.
    EXPECT_EQ(listed, (QStringList{u"a.avi"_s, u"B.AVI"_s, u"c.Avi"_s}));
}
