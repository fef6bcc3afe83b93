/*
 * Walks the wizard to its review page, number 3, and compares what the page shows with the files
 * on disk and the job the sheet carries. Each test writes files of known size, picks them, chooses
 * a destination and reads the page's labels. Going Back and then Next makes the page gather its
 * data again, so changes to files or to earlier pages are made before that Next.
 */
#include "tests/wizard/wizard_harness.h"
#include "wizard/elided_label.h"
#include "wizard/extent_list_widget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>

using namespace Qt::StringLiterals;
using namespace wizard_test;
using namespace test_support;

namespace {

class ReviewPageTest : public WizardTest {
protected:
    QString Summary() const { return ControlOf<QLabel>(3, 1019)->text(); }
    // Reads the whole path; text() may hold a shortened one.
    QString Destination() const { return ControlOf<CMiddleElidedLabel>(3, 1017)->FullText(); }
};

} // namespace

TEST_F(ReviewPageTest, SummaryAndSizes) {
    WriteFileBytes(dir / "small.avi", Bytes(1536, 'x'));
    WriteFileBytes(dir / "large.avi", Bytes(2560, 'x'));
    GoToFilesWith({Q(dir / "small.avi"), Q(dir / "large.avi")});
    GoToReview(dir.Path(), true);
    // 1,536 + 2,560 = 4,096 bytes, which is 4 KBytes.
    EXPECT_EQ(Summary(), u"Selected 2 file(s), cumulative size: 4 KBytes"_s);
    EXPECT_EQ(sheet->job.files.at(W(dir / "small.avi")), 1536u);
    EXPECT_EQ(sheet->job.files.at(W(dir / "large.avi")), 2560u);
    EXPECT_EQ(sheet->job.totalSize, 4096u);
    // The list shows large.avi first although small.avi was added first.
    EXPECT_EQ(ListTexts(3, 1012), (QStringList{Q(dir / "large.avi"), Q(dir / "small.avi")}));
    EXPECT_EQ(ControlOf<QLabel>(3, 1028)->text(), Text(L"TOVEK.CLIPMEND.REVIEW.LINE1"));
    EXPECT_EQ(ControlOf<QLabel>(3, 1030)->text(), Text(L"TOVEK.CLIPMEND.REVIEW.LINE3"));
    EXPECT_EQ(ControlOf<QLabel>(3, 1022)->text(), Text(L"TOVEK.CLIPMEND.REVIEW.NOTDELETINGFILES"));
    EXPECT_EQ(Destination(), Q(dir.Path()));
    const auto* list = ControlOf<CExtentListWidget>(3, 1012);
    EXPECT_EQ(list->HorizontalExtent(),
              ExpectedExtent(*sheet->page(3), NamesFirst(ListTexts(3, 1012))));

    // Every visit measures again: a grown file counts with its new size, a vanished one
    // keeps its last size in the job but adds nothing.
    Back();
    WriteFileBytes(dir / "small.avi", Bytes(1024 * 1024, 'x'));
    std::filesystem::remove(dir / "large.avi");
    Next();
    // 1,048,576 / 1,024 = 1,024 KBytes, written with a thousands separator. The vanished file
    // still counts as selected.
    EXPECT_EQ(Summary(), u"Selected 2 file(s), cumulative size: 1,024 KBytes"_s);
    EXPECT_EQ(sheet->job.files.at(W(dir / "large.avi")), 2560u);
    EXPECT_EQ(sheet->job.totalSize, 1024u * 1024u);
    std::filesystem::remove(dir / "small.avi");
    Back();
    Next();
    EXPECT_EQ(Summary(), u"Selected 2 file(s), cumulative size: 0 Bytes"_s);
}

TEST_F(ReviewPageTest, DeletionAndANewDestination) {
    std::filesystem::create_directory(dir / "first");
    std::filesystem::create_directory(dir / "second");
    // One byte short of 1,024, so the summary stays in bytes.
    WriteFileBytes(dir / "a.avi", Bytes(1023, 'x'));
    GoToFilesWith({Q(dir / "a.avi")});
    ControlOf<QCheckBox>(1, 1011)->setChecked(true);
    GoToReview(dir / "first", true);
    EXPECT_EQ(Summary(), u"Selected 1 file(s), cumulative size: 1,023 Bytes"_s);
    EXPECT_EQ(ControlOf<QLabel>(3, 1022)->text(), Text(L"TOVEK.CLIPMEND.REVIEW.DELETINGFILES"));
    EXPECT_EQ(Destination(), Q(dir / "first"));

    Back();
    // The answer has to be queued before the click, which asks for it.
    dialogs.directoryChoices.push_back(QUrl::fromLocalFile(Q(dir / "second")));
    ControlOf<QAbstractButton>(2, 1008)->click();
    Next();
    EXPECT_EQ(Destination(), Q(dir / "second"));
}

// A folder wider than its line gives way in its middle, the whole of it in the tooltip.
TEST_F(ReviewPageTest, ALongDestinationIsElidedInTheMiddle) {
    std::filesystem::path deep = dir.Path();
    // Twelve nested names add 338 characters to the path, separators included, which is meant to
    // be more than the label's line can hold.
    for (int i = 0; i < 12; ++i)
        deep /= "a-rather-long-folder-name-" + std::to_string(i);
    std::filesystem::create_directories(deep);
    WriteFileBytes(dir / "a.avi", Bytes(10, 'x'));
    GoToFilesWith({Q(dir / "a.avi")});
    GoToReview(deep, false);
    // The label gets its final width from the layout once the sheet is shown, and how much is
    // elided depends on that width.
    sheet->show();
    QCoreApplication::processEvents();
    const auto* label = ControlOf<CMiddleElidedLabel>(3, 1017);
    ASSERT_GT(label->width(), 0);
    EXPECT_EQ(label->FullText(), Q(deep));
    EXPECT_EQ(label->toolTip(), Q(deep));
    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
    // Start and end of the path both survive, which places the ellipsis (U+2026) between them.
    EXPECT_TRUE(label->text().startsWith(Q(dir.Path()).left(5)));
    EXPECT_TRUE(label->text().endsWith(u"name-11"_s));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
}
