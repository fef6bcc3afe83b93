#include "tests/support/recording_builder.h"
#include "tests/wizard/wizard_harness.h"
#include "wizard/elided_label.h"

#include <QLabel>
#include <QLayout>

using namespace wizard_test;
using namespace test_support;

namespace {

// Runs once as it is and once more, as its own test entry, at a display scaling of 2
// (QT_SCALE_FACTOR), where fonts come out in other widths.
class TextsFitTest : public WizardTest {
protected:
    // Every label the page shows holds its text within its bounds, as the page's layout
    // placed it at the size the wizard opens with.
    void ExpectTextsFit(int pageIndex) {
        SCOPED_TRACE(pageIndex);
        QWidget* page = sheet->page(pageIndex);
        page->layout()->activate();
        Settle();
        const QList<QLabel*> labels = page->findChildren<QLabel*>();
        for (const QLabel* label : labels) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
            // The '&' of an access key is not drawn: it underlines the letter after it.
            const QString text = WithoutAccessKey(label->text());
            const QRect room = label->contentsRect();
            const QFontMetrics metrics = label->fontMetrics();
            if (label->wordWrap()) {
                const QRect needed =
                    metrics.boundingRect(QRect(0, 0, room.width(), 0), Qt::TextWordWrap, text);
                EXPECT_LE(needed.width(), room.width());
                EXPECT_LE(needed.height(), room.height());
            } else {
                EXPECT_LE(metrics.horizontalAdvance(text), room.width());
                EXPECT_LE(metrics.height(), room.height());
            }
            ++labelsChecked;
        }
    }

    int labelsChecked = 0;
};

} // namespace

TEST_F(TextsFitTest, EveryLabelOnEveryPageInBothOutcomes) {
    // A folder deeper than any page is wide, so that paths must give way.
    const auto out = dir / "Videos" / "Repaired recordings of the weekly planning meetings" /
                     "December of the year two thousand and twenty-six" / "final copies";
    std::filesystem::create_directories(out);
    for (const bool withErrors : {false, true}) {
        SCOPED_TRACE(withErrors ? "with errors" : "all repaired");
        sheet = std::make_unique<CClipMendMainSheet>();
        labelsChecked = 0;
        const auto source = dir / "weekly planning meeting with the whole team.avi";
        WriteFileBytes(source, withErrors ? Bytes(600, 'x') : CutOffRecording(20));
        Show();
        ExpectTextsFit(0);
        GoToFilesWith({Q(source)});
        ExpectTextsFit(1);
        GoToReview(out, false);
        ExpectTextsFit(3);
        Back();
        ASSERT_EQ(sheet->currentId(), 2);
        ExpectTextsFit(2);
        Next();
        ASSERT_EQ(sheet->currentId(), 3);
        // The run page, as it shows the file in work.
        auto* currentFile = ControlOf<CMiddleElidedLabel>(4, 1015);
        bool runChecked = false;
        QObject::connect(currentFile, &CMiddleElidedLabel::fullTextChanged, currentFile, [&] {
            ExpectTextsFit(4);
            runChecked = true;
        });
        RunToFinish();
        EXPECT_TRUE(runChecked);
        EXPECT_EQ(sheet->job.hadErrors, withErrors);
        ExpectTextsFit(5);
        EXPECT_GE(labelsChecked, 12) << "the pages' labels were looked at";
    }
}
