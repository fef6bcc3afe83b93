#include "tests/support/recording_builder.h"
#include "tests/wizard/wizard_harness.h"
#include "wizard/extent_list_widget.h"
#include "wizard/hyperlink_static.h"

#include <QLabel>
#include <QLayout>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace wizard_test;
using namespace test_support;

namespace {

class FinishPageTest : public WizardTest {
protected:
    void RunWith(const Bytes& content) {
        std::filesystem::create_directories(dir / "out");
        WriteFileBytes(dir / "a.avi", content);
        GoToFilesWith({Q(dir / "a.avi")});
        GoToReview(dir / "out", false);
        RunToFinish();
        ASSERT_EQ(sheet->currentId(), 5);
    }
    QWidget* LogList() const { return ControlOf<QWidget>(5, 1007); }
    QWidget* Details() const { return ControlOf<QWidget>(5, 1018); }
    CHyperlinkStatic* Link() const { return ControlOf<CHyperlinkStatic>(5, 1017); }
    QWidget* StoredIn() const { return ControlOf<QWidget>(5, 1024); }
    // Where a control stands on the page, once the layout has placed it.
    QRect Placed(QWidget* control) const {
        sheet->page(5)->layout()->activate();
        Settle();
        return QRect(control->mapTo(sheet->page(5), QPoint(0, 0)), control->size());
    }
};

} // namespace

TEST_F(FinishPageTest, SuccessShowsTheLogOnRequest) {
    RunWith(CutOffRecording(20));
    EXPECT_EQ(ControlOf<QLabel>(5, 1021)->text(),
              u"Quorvial Harvane Clip Mender has repaired the selected files."_s);
    EXPECT_FALSE(LogList()->isVisible());
    EXPECT_TRUE(Details()->isVisible());
    EXPECT_EQ(Link()->Caption(), Q(dir / "out"));
    EXPECT_EQ(Link()->Target(), Q(dir / "out"));
    const QRect linkBefore = Placed(Link());
    EXPECT_LT(linkBefore.top(),
              Placed(ControlOf<QWidget>(5, 1021)).bottom() + 3 * linkBefore.height())
        << "the folder line sits under the outcome line";
    EXPECT_EQ(ListTexts(5, 1007), (QStringList{Q(dir / "a.avi"), u"Repair finished."_s}));

    ControlOf<QAbstractButton>(5, 1018)->click();
    Settle();
    EXPECT_TRUE(LogList()->isVisible());
    EXPECT_FALSE(Details()->isVisible());
    const QRect list = Placed(LogList());
    const QRect link = Placed(Link());
    const QRect label = Placed(StoredIn());
    EXPECT_GT(link.top(), list.bottom()) << "the folder line moved below the log";
    EXPECT_GT(label.top(), list.bottom());
    EXPECT_EQ(link.left(), linkBefore.left()) << "horizontal place kept";
    EXPECT_GT(list.height(), 4 * link.height()) << "the log takes the page's room";

    // The link opens the folder.
    Link()->repaint();
    QTest::mouseClick(Link(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(dialogs.openedUrls.size(), 1u);
    EXPECT_EQ(dialogs.openedUrls[0], QUrl::fromLocalFile(Q(dir / "out")));

    Press(QWizard::FinishButton);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(FinishPageTest, ErrorsShowTheLogAtOnce) {
    RunWith(Bytes(600, 'x'));
    EXPECT_EQ(ControlOf<QLabel>(5, 1021)->text(),
              u"Quorvial Harvane Clip Mender has encountered one or more errors during repair."_s);
    EXPECT_TRUE(LogList()->isVisible());
    EXPECT_FALSE(Details()->isVisible());
    EXPECT_GT(Placed(Link()).top(), Placed(LogList()).bottom());
    EXPECT_EQ(ListTexts(5, 1007), (QStringList{Q(dir / "a.avi"), u"Invalid input file format."_s,
                                               u"This is not an AVI file, and its first megabytes "
                                               u"hold no Harvane screen recording. Nothing was "
                                               u"written."_s,
                                               u"Repair finished."_s}));
    const auto* list = ControlOf<CExtentListWidget>(5, 1007);
    EXPECT_EQ(list->HorizontalExtent(), ExpectedExtent(*sheet->page(5), ListTexts(5, 1007)));

    // The close box ends the wizard here as Finish does.
    EXPECT_TRUE(sheet->close());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

// A folder wider than the link gives way in its middle, with the whole of it as the
// tooltip; a click on what is shown still opens the whole folder.
TEST_F(FinishPageTest, ALongFolderGivesWayInItsMiddle) {
    const auto out = dir / "Videos" / "Repaired recordings of the weekly planning meetings" /
                     "December of the year two thousand and twenty-six" / "final copies";
    std::filesystem::create_directories(out);
    WriteFileBytes(dir / "a.avi", CutOffRecording(20));
    GoToFilesWith({Q(dir / "a.avi")});
    GoToReview(out, false);
    RunToFinish();
    Placed(Link());
    EXPECT_EQ(Link()->Caption(), Q(out));
    EXPECT_EQ(Link()->toolTip(), Q(out));
    const QString shown = Link()->text();
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(Q(dir.Path()).left(4)));
    EXPECT_TRUE(shown.endsWith(u"final copies"_s));
    EXPECT_LE(Link()->fontMetrics().horizontalAdvance(shown), Link()->contentsRect().width());

    Link()->repaint();
    QTest::mouseClick(Link(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(dialogs.openedUrls.size(), 1u);
    EXPECT_EQ(dialogs.openedUrls[0], QUrl::fromLocalFile(Q(out)));
}

// Where no file manager answers, clicking the folder says so instead of doing nothing.
TEST_F(FinishPageTest, AFolderNothingOpensIsReported) {
    RunWith(CutOffRecording(20));
    dialogs.openResults = {false, true};
    for (int click = 0; click < 2; ++click)
        QTest::mouseClick(Link(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(dialogs.openedUrls.size(), 2u);
    ASSERT_EQ(dialogs.messages.size(), 1u) << "only the folder nothing opened is reported";
    EXPECT_EQ(dialogs.messages[0].text,
              u"No file manager opened the folder "_s + Q(dir / "out") + u"."_s);
    EXPECT_EQ(dialogs.messages[0].caption, u"Quorvial Harvane Clip Mender"_s);
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(dialogs.messages[0].owner, sheet->page(5));
}
