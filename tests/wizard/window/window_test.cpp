/*
 * Measures the wizard as a real window: whether its controls fit on each page, whether it can be
 * made too small, and whether its window class matches the desktop entry. The fixture's helpers
 * look at the page now showing, so a test moves to a page first and then calls them. Sizes come
 * from Qt, while the minimum size told to the window manager and the window class are read back
 * from the X server by running xprop on the window's id. That is why the window has to be shown
 * before either property is read.
 */
#include "tests/support/recording_builder.h"
#include "tests/support/subprocess.h"
#include "tests/wizard/wizard_harness.h"
#include "wizard/clip_mend_app.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

using namespace wizard_test;
using namespace test_support;

namespace {

// The wizard as "Open With" starts it, on a real X server under a window manager
// (run_on_x_server.sh), once as it is and once more at a display scaling of 2.
class WizardWindowTest : public WizardTest {
protected:
    // Every control the page shows lies inside the page, at no less than the height it
    // needs, and the page inside the window: nothing is cut off or squeezed to a sliver.
    void ExpectEveryControlShows() {
        QWidget* page = sheet->currentPage();
        SCOPED_TRACE("page " + std::to_string(sheet->currentId()));
        // Mapped to the wizard's coordinates, because a page's own geometry is relative to its
        // parent, which need not be the wizard itself.
        const QRect pageArea(page->mapTo(sheet.get(), QPoint(0, 0)), page->size());
        EXPECT_TRUE(sheet->rect().contains(pageArea))
            << "page " << Describe(pageArea) << " in a window of " << Describe(sheet->rect())
            << " (minimum " << Describe(sheet->minimumSize()) << ", hint "
            << Describe(sheet->sizeHint()) << ", native "
            << Describe(sheet->windowHandle()->geometry()) << ")";
        int checked = 0;
        const QList<QWidget*> controls = page->findChildren<QWidget*>();
        for (const QWidget* control : controls) {
            // Inner widgets of a scroll area, such as its viewport and scroll bars, are skipped,
            // since scrolled content may rightly reach beyond the visible area.
            if (!control->isVisible() || IsPartOfAnotherControl(*control, *page))
                continue;
            SCOPED_TRACE(control->objectName().toStdString());
            const QRect area(control->mapTo(page, QPoint(0, 0)), control->size());
            EXPECT_TRUE(page->rect().contains(area))
                << Describe(area) << " outside the page's " << Describe(page->rect());
            EXPECT_GE(control->height(), NeededHeight(*control));
            ++checked;
        }
        // A page on which the loop skipped everything would otherwise pass unmeasured.
        EXPECT_GT(checked, 0);
    }

    // The window manager is told the size the window must keep, and the window keeps it
    // when asked for less.
    void ExpectCannotBeShrunk() {
        const QSize minimum = sheet->minimumSize();
        // expandedTo takes the larger width and the larger height, so the result equals the
        // minimum only if the hint exceeds it in neither. A minimum of 500 by 400 with a hint of
        // 480 by 420 gives 500 by 420 and fails.
        EXPECT_TRUE(minimum.expandedTo(sheet->minimumSizeHint()) == minimum)
            << Describe(minimum) << " is less than the wizard needs";
        const QString hints = XProperty(QStringLiteral("WM_NORMAL_HINTS"));
        const QRegularExpressionMatch told =
            QRegularExpression(QStringLiteral("program specified minimum size: (\\d+) by (\\d+)"))
                .match(hints);
        // Leaves only this helper; the calling test goes on with its next step.
        ASSERT_TRUE(told.hasMatch()) << hints.toStdString();
        // X counts device pixels and Qt logical ones: at a scaling of 2 a minimum width of 500
        // must be announced as at least 1000. Rounding down allows for fractional products.
        const qreal ratio = sheet->devicePixelRatioF();
        EXPECT_GE(told.captured(1).toInt(), qFloor(minimum.width() * ratio));
        EXPECT_GE(told.captured(2).toInt(), qFloor(minimum.height() * ratio));
        sheet->resize(1, 1);
        Settle();
        EXPECT_GE(sheet->width(), minimum.width());
        EXPECT_GE(sheet->height(), minimum.height());
    }

    // Returns xprop's output for one property of the wizard's window. A failed run is reported
    // with EXPECT, because ASSERT cannot be used in a function that returns a value; the caller
    // then gets whatever was printed.
    QString XProperty(const QString& name) const {
        const ProcessResult result = RunProcess(
            {"/usr/bin/xprop", "-id", std::to_string(sheet->winId()), name.toStdString()});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return QString::fromStdString(result.out);
    }

    // Climbs from the control's parent up to the page, so a scroll area itself still counts as a
    // control of its own while its contents do not. The control must be a descendant of the page,
    // as the climb stops only there or at a scroll area.
    static bool IsPartOfAnotherControl(const QWidget& control, const QWidget& page) {
        for (const QWidget* up = control.parentWidget(); up != &page; up = up->parentWidget()) {
            if (qobject_cast<const QAbstractScrollArea*>(up) != nullptr)
                return true;
        }
        return false;
    }

    // A wrapping label needs more lines the narrower it is, so its height is asked for at its
    // present width. Other controls go by their minimum hint, which is -1 for a plain widget
    // without a layout, so any height passes.
    static int NeededHeight(const QWidget& control) {
        if (control.hasHeightForWidth())
            return control.heightForWidth(control.width());
        return control.minimumSizeHint().height();
    }

    template <typename Shape> static std::string Describe(const Shape& shape) {
        QString text;
        // The temporary QDebug writes its text out at the latest when it is destroyed at the end
        // of this statement, before the string is converted.
        QDebug(&text) << shape;
        return text.toStdString();
    }
};

// Gives the class named in the desktop entry, or an empty string if the file cannot be read or has
// no such line. The multiline option lets ^ and $ match at each line, so the key is found anywhere
// in the file.
QString StartupWMClassOfTheEntry() {
    QFile entry(QStringLiteral(CM_DESKTOP_ENTRY));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"),
                                                            QRegularExpression::MultilineOption)
                                             .match(QString::fromUtf8(entry.readAll()));
    return line.hasMatch() ? line.captured(1) : QString();
}

} // namespace

TEST_F(WizardWindowTest, EveryControlOfEveryPageShowsWhenStartedWithARecording) {
    // The helpers run xprop on the window's id, which only has a meaning if Qt is using X11.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // A folder deeper than any page is wide, and a file whose run is quick.
    const auto folder = dir / "Videos" / "Screen recordings of the weekly planning meetings" /
                        "December of the year two thousand and twenty-six";
    std::filesystem::create_directories(folder);
    const auto recording = folder / "weekly planning meeting with the whole team.avi";
    WriteFileBytes(recording, CutOffRecording(20));

    // Called before the window is shown; with a recording given, the wizard is expected to open on
    // the files page and not on the welcome page.
    OpenWithArguments(*sheet, {Q(recording)});
    Show();
    ASSERT_EQ(sheet->currentId(), CClipMendMainSheet::AddFilesPage);
    ExpectEveryControlShows();
    ExpectCannotBeShrunk();
    // Measured again because the attempt to shrink the window may have laid the page out anew.
    ExpectEveryControlShows();

    Back();
    ExpectEveryControlShows();
    // The first press returns from the welcome page to the files, the second goes on to the
    // destination.
    Next();
    Next();
    ASSERT_EQ(sheet->currentId(), CClipMendMainSheet::SetDestPage);
    ExpectEveryControlShows();
    Next();
    ASSERT_EQ(sheet->currentId(), CClipMendMainSheet::ReviewPage);
    ExpectEveryControlShows();
    RunToFinish();
    ExpectEveryControlShows();
    // The finish page is measured both before and after this button is clicked, and the minimum
    // size is tested again, so a page that changes with the click must still fit.
    ControlOf<QAbstractButton>(CClipMendMainSheet::FinishPage, 1018)->click();
    Settle();
    ExpectEveryControlShows();
    ExpectCannotBeShrunk();
    ExpectEveryControlShows();
}

TEST_F(WizardWindowTest, TheWindowClassIsTheOneTheDesktopEntryNames) {
    Show();
    const QString windowClass = StartupWMClassOfTheEntry();
    // An empty name must stop the test here. With StartupWMClass=foo the property has to end in ,
    // "foo" once xprop's line end is trimmed.
    ASSERT_FALSE(windowClass.isEmpty()) << "no StartupWMClass in " << CM_DESKTOP_ENTRY;
    // WM_CLASS(STRING) = "instance", "class"
    EXPECT_TRUE(XProperty(QStringLiteral("WM_CLASS"))
                    .trimmed()
                    .endsWith(QStringLiteral(", \"%1\"").arg(windowClass)))
        << XProperty(QStringLiteral("WM_CLASS")).toStdString();
}
