#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"
#include "tests/wizard/wizard_harness.h"
#include "wizard/do_job_page.h"
#include "wizard/elided_label.h"
#include "wizard/extent_list_widget.h"
#include "wizard/hyperlink_static.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace wizard_test;
using namespace test_support;

namespace {

using Lines = std::vector<std::wstring>;

// What the run page showed, in the order it showed it.
struct Shown {
    enum Kind { Overall, File, Current } kind;
    int value;
    QString file;
};

class DoJobPageTest : public WizardTest {
protected:
    void Record() {
        QObject::connect(ControlOf<QProgressBar>(4, 1016), &QProgressBar::valueChanged, sheet.get(),
                         [this](int v) {
                             shown.push_back({Shown::Overall, v, {}});
                         });
        QObject::connect(ControlOf<QProgressBar>(4, 1007), &QProgressBar::valueChanged, sheet.get(),
                         [this](int v) {
                             shown.push_back({Shown::File, v, {}});
                         });
        // The label changes only through the run; catch it on every bar change as well.
        auto* label = ControlOf<CMiddleElidedLabel>(4, 1015);
        QObject::connect(ControlOf<QProgressBar>(4, 1016), &QProgressBar::valueChanged, sheet.get(),
                         [this, label] { files.push_back(label->FullText()); });
    }
    // Runs a batch of these sources into out/ with the given choices.
    void RunBatch(const QStringList& sources, bool ask, bool deleteSources) {
        std::filesystem::create_directories(dir / "out");
        GoToFilesWith(sources);
        ControlOf<QCheckBox>(1, 1011)->setChecked(deleteSources);
        GoToReview(dir / "out", ask);
        Record();
        RunToFinish();
    }
    std::filesystem::path Source(const std::string& name, const Bytes& content) {
        std::filesystem::create_directories(dir / "src");
        WriteFileBytes(dir / "src" / name, content);
        return dir / "src" / name;
    }
    QString Summary() const { return ControlOf<QLabel>(5, 1021)->text(); }
    bool LogShown() const { return ControlOf<QWidget>(5, 1007)->isVisible(); }

    std::vector<Shown> shown;
    QStringList files;
};

int OverallAt(std::uint64_t done, std::uint64_t total) {
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 10000);
}

} // namespace

// Two files of three and one parts: the overall bar runs to three quarters during the
// first, goes on from there during the second and ends full; the file bar runs from 0 to
// full for each.
TEST_F(DoJobPageTest, BarsFollowTheBatch) {
    const Bytes smallRecording = CutOffRecording(100);
    const auto small = Source("2-small.avi", smallRecording);
    const auto big = Source("1-big.avi", CutOffRecording(400, 100, 3 * smallRecording.size()));
    const std::uint64_t bigSize = std::filesystem::file_size(big);
    const std::uint64_t total = bigSize + std::filesystem::file_size(small);
    RunBatch({Q(big), Q(small)}, false, false);

    EXPECT_EQ(sheet->job.log, (Lines{W(big), W(small), L"Repair finished."}));
    const int firstEnd = OverallAt(bigSize, total);
    EXPECT_EQ(firstEnd, 7500);

    std::vector<int> overall;
    std::vector<int> fileStarts, fileEnds;
    int lastFile = -1;
    for (const Shown& s : shown) {
        if (s.kind == Shown::Overall)
            overall.push_back(s.value);
        if (s.kind == Shown::File) {
            if (s.value < lastFile) {
                fileStarts.push_back(s.value);
                fileEnds.push_back(lastFile);
            }
            lastFile = s.value;
        }
    }
    fileEnds.push_back(lastFile);
    ASSERT_FALSE(overall.empty());
    EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end())) << "never goes back";
    EXPECT_EQ(overall.back(), 10000);
    EXPECT_NE(std::find(overall.begin(), overall.end(), firstEnd), overall.end());
    // Every value shown while the first file ran stays within its share.
    ASSERT_EQ(files.size(), overall.size());
    for (std::size_t i = 0; i < overall.size(); ++i) {
        if (files[i] == Q(big)) {
            EXPECT_LE(overall[i], firstEnd);
        } else {
            EXPECT_GE(overall[i], firstEnd);
        }
    }
    EXPECT_EQ(fileStarts, (std::vector<int>{0})) << "the second file starts its bar at 0";
    EXPECT_EQ(fileEnds, (std::vector<int>{10000, 10000}));
    // Only changes cross over: no position is shown twice in a row.
    for (std::size_t i = 1; i < overall.size(); ++i)
        EXPECT_NE(overall[i], overall[i - 1]);

    EXPECT_EQ(ControlOf<CMiddleElidedLabel>(4, 1015)->FullText(), Q(small));
    const QList<QLabel*> labels = sheet->page(4)->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == u"Current file:"_s;
    }));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "1-big_fixed.avi"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "2-small_fixed.avi"));
    EXPECT_TRUE(std::filesystem::exists(big)) << "no deletion asked for";

    // All repaired: the success line, the log on request.
    EXPECT_EQ(Summary(), Text(L"TOVEK.CLIPMEND.MSGBOX.CONVSUCCESS"));
    EXPECT_FALSE(LogShown());
    EXPECT_TRUE(ControlOf<QWidget>(5, 1018)->isVisible());
}

TEST_F(DoJobPageTest, OverwriteQuestionAnsweredBothWays) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        sheet = std::make_unique<CClipMendMainSheet>();
        dialogs.messages.clear();
        dialogs.answers = {yes ? MessageAnswer::Yes : MessageAnswer::No};
        const auto source = Source("a.avi", CutOffRecording(50));
        std::filesystem::create_directories(dir / "out");
        const auto output = dir / "out" / "a_fixed.avi";
        WriteFileBytes(output, Bytes{'o', 'l', 'd'});
        // While the question is open the worker waits: nothing is logged yet.
        std::vector<std::size_t> logWhileAsked;
        dialogs.whileShown = [&](const MessageRequest&) {
            logWhileAsked.push_back(sheet->job.log.size());
            EXPECT_EQ(sheet->currentId(), 4);
        };
        RunBatch({Q(source)}, true, false);
        dialogs.whileShown = nullptr;
        EXPECT_EQ(logWhileAsked, std::vector<std::size_t>{0});

        ASSERT_EQ(dialogs.messages.size(), 1u);
        const MessageRequest& question = dialogs.messages[0];
        EXPECT_EQ(question.text,
                  u"File "_s + Q(output) + u" already exists.\n\nDo you want to overwrite it?"_s);
        EXPECT_EQ(question.buttons, MessageButtons::YesNo);
        EXPECT_EQ(question.icon, MessageIcon::Question);
        EXPECT_EQ(question.caption, u"Quorvial Harvane Clip Mender"_s);
        EXPECT_EQ(question.owner, sheet->page(4));
        if (yes) {
            EXPECT_EQ(sheet->job.log, (Lines{W(source), L"Repair finished."}));
            EXPECT_GT(std::filesystem::file_size(output), 3u);
            EXPECT_EQ(Summary(), Text(L"TOVEK.CLIPMEND.MSGBOX.CONVSUCCESS"));
        } else {
            EXPECT_EQ(sheet->job.log, (Lines{W(source), L"Cancelled.", L"", L"Repair finished."}));
            EXPECT_EQ(ReadFileBytes(output), (Bytes{'o', 'l', 'd'}));
            EXPECT_EQ(Summary(), Text(L"TOVEK.CLIPMEND.MSGBOX.CONVERROR"));
            EXPECT_TRUE(LogShown());
            EXPECT_FALSE(ControlOf<QWidget>(5, 1018)->isVisible());
            // The skipped file shows no progress at all.
            EXPECT_TRUE(files.isEmpty() || files.back().isEmpty());
        }
    }
}

// Cancel, Escape or the close box while a file is repaired asks at the next poll.
TEST_F(DoJobPageTest, CancellationAnsweredBothWays) {
    enum class Way { Button, Escape, CloseBox };
    const struct {
        Way way;
        bool yes;
    } cases[] = {
        {Way::Button, true}, {Way::Button, false}, {Way::Escape, true}, {Way::CloseBox, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.way) * 2 + c.yes);
        sheet = std::make_unique<CClipMendMainSheet>();
        dialogs.messages.clear();
        dialogs.answers = {c.yes ? MessageAnswer::Yes : MessageAnswer::No};
        std::filesystem::remove_all(dir / "out");
        const auto first = Source("1.avi", CutOffRecording(300, 200));
        const auto second = Source("2.avi", CutOffRecording(20, 200));

        std::filesystem::create_directories(dir / "out");
        GoToFilesWith({Q(first), Q(second)});
        GoToReview(dir / "out", false);
        bool requested = false;
        bool stayed = false;
        // The request comes as the first file is taken up; it waits for that file's first
        // poll.
        auto* label = ControlOf<CMiddleElidedLabel>(4, 1015);
        QObject::connect(label, &CMiddleElidedLabel::fullTextChanged, label,
                         [&](const QString& path) {
                             if (requested || path != Q(first))
                                 return;
                             requested = true;
                             switch (c.way) {
                             case Way::Button:
                                 sheet->button(QWizard::CancelButton)->click();
                                 break;
                             case Way::Escape:
                                 QTest::keyClick(sheet.get(), Qt::Key_Escape);
                                 break;
                             case Way::CloseBox:
                                 sheet->close();
                                 break;
                             }
                             stayed = sheet->isVisible() && sheet->currentId() == 4;
                         });
        RunToFinish();
        EXPECT_TRUE(requested);
        EXPECT_TRUE(stayed);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, Text(L"TOVEK.CLIPMEND.MSGBOX.CANCELQ"));
        EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Question);
        EXPECT_EQ(dialogs.messages[0].owner, sheet->page(4));
        if (c.yes) {
            EXPECT_EQ(sheet->job.log, (Lines{W(first), L"Cancelled.", L"Repair finished."}));
        } else {
            EXPECT_EQ(sheet->job.log, (Lines{W(first), W(second), L"Repair finished."}));
        }
        // A cancellation alone is no error, but no success either: the page says the
        // run was cancelled and shows which files it came to.
        EXPECT_FALSE(sheet->job.hadErrors);
        EXPECT_EQ(Summary(), Text(c.yes ? L"TOVEK.CLIPMEND.MSGBOX.CONVCANCELLED"
                                        : L"TOVEK.CLIPMEND.MSGBOX.CONVSUCCESS"));
        EXPECT_EQ(LogShown(), c.yes);
        EXPECT_EQ(std::filesystem::exists(dir / "out" / "2_fixed.avi"), !c.yes);
    }
}

TEST_F(DoJobPageTest, SourcesGoToTheTrashAfterTheirRepair) {
    const test_support::TrashOfItsOwn trash;
    const auto first = Source("1.avi", CutOffRecording(30));
    const auto second = Source("2.avi", CutOffRecording(30));
    RunBatch({Q(first), Q(second)}, false, true);
    EXPECT_EQ(sheet->job.log, (Lines{W(first), L"Deleting file " + W(first) + L".",
                                     L"Moved to the Trash: " + W(first), W(second),
                                     L"Deleting file " + W(second) + L".",
                                     L"Moved to the Trash: " + W(second), L"Repair finished."}));
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(ReadFileBytes(trash.Files() / "1.avi"), CutOffRecording(30));
    EXPECT_EQ(ReadFileBytes(trash.Files() / "2.avi"), CutOffRecording(30));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "1_fixed.avi"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "2_fixed.avi"));
}

// Once a file has failed, no source is deleted, not even of a later repaired file.
TEST_F(DoJobPageTest, NothingIsDeletedAfterAFailure) {
    const auto intact = Source("1-intact.avi", IntactRecording(4, 100));
    const auto good = Source("2-good.avi", CutOffRecording(30));
    RunBatch({Q(intact), Q(good)}, false, true);
    EXPECT_EQ(sheet->job.log,
              (Lines{W(intact), L"This file appears to be valid. No action required.", W(good),
                     L"Repair finished."}));
    EXPECT_TRUE(std::filesystem::exists(intact));
    EXPECT_TRUE(std::filesystem::exists(good));
    EXPECT_TRUE(sheet->job.hadErrors);
    EXPECT_EQ(Summary(), Text(L"TOVEK.CLIPMEND.MSGBOX.CONVERROR"));
    EXPECT_TRUE(LogShown());
}

// A path with printf and substitution marks is shown as it is.
TEST_F(DoJobPageTest, MarksInPathsStayVerbatim) {
    const auto odd = Source("100% $1 take.avi", CutOffRecording(20));
    RunBatch({Q(odd)}, false, true);
    EXPECT_EQ(sheet->job.log, (Lines{W(odd), L"Deleting file " + W(odd) + L".",
                                     L"Moved to the Trash: " + W(odd), L"Repair finished."}));
    EXPECT_EQ(ControlOf<CMiddleElidedLabel>(4, 1015)->FullText(), Q(odd));
}

// The program ending under a running batch (the session closes, say) stops the worker
// at its next poll without asking anyone, and leaves no thread behind.
TEST_F(DoJobPageTest, DestroyingTheWizardStopsARunningWorker) {
    const auto source = Source("long.avi", CutOffRecording(3000));
    std::filesystem::create_directories(dir / "out");
    GoToFilesWith({Q(source)});
    GoToReview(dir / "out", false);
    Next();
    ASSERT_EQ(sheet->currentId(), 4);
    auto* bar = ControlOf<QProgressBar>(4, 1007);
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->value() > 0; }, 30000));
    ASSERT_LT(bar->value(), 10000) << "the run must still be going";
    sheet.reset();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(std::filesystem::exists(source));
}

// The program ending while the run waits for the overwrite question (or before it has
// come to it) ends the wait without asking anyone, and the existing output stays.
TEST_F(DoJobPageTest, DestroyingTheWizardEndsAWaitForAnAnswer) {
    const auto source = Source("a.avi", CutOffRecording(50));
    std::filesystem::create_directories(dir / "out");
    WriteFileBytes(dir / "out" / "a_fixed.avi", Bytes{'o', 'l', 'd'});
    GoToFilesWith({Q(source)});
    GoToReview(dir / "out", true);
    // Next without letting the page take the worker's signals: the question stays unasked.
    sheet->button(QWizard::NextButton)->click();
    ASSERT_EQ(sheet->currentId(), 4);
    sheet.reset();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(ReadFileBytes(dir / "out" / "a_fixed.avi"), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(std::filesystem::exists(source));
}
