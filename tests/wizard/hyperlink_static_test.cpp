/*
 * Drives CHyperlinkStatic with synthetic mouse and key events and checks where it counts as hit,
 * which cursor it shows, what it opens and in which colour it is drawn. The fixture puts one link
 * in a small window, and the addresses it opens are recorded in the fake dialogs. The link knows
 * its text area only once it has been painted, and the cursor follows the mouse only after a first
 * move has started tracking. Tests therefore call ShowAndPaint, then Move, before they look at the
 * cursor; a leave event ends tracking.
 */
#include "tests/wizard/wizard_harness.h"
#include "wizard/hyperlink_static.h"

#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace wizard_test;

namespace {

class HyperlinkStaticTest : public ::testing::Test {
protected:
    HyperlinkStaticTest() {
        window.resize(400, 60);
        link = new CHyperlinkStatic(&window);
        // Much wider than the short caption, which leaves a blank part on the right that belongs
        // to the widget but not to its text.
        link->setGeometry(0, 0, 380, 30);
        link->SetTarget(u"/data/out"_s);
        link->SetCaption(u"/data/out"_s);
    }
    void ShowAndPaint() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // repaint() paints at once instead of queueing the work, so the text is measured by the
        // time the helper returns.
        link->repaint();
    }
    // Sends the event straight to the link, in the link's own coordinates, so the result does not
    // depend on where the real pointer is.
    void Move(QPoint where) {
        QMouseEvent move(QEvent::MouseMove, where, link->mapToGlobal(where), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(link, &move);
    }
    void Leave() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(link, &leave);
    }
    void Click(QPoint where) { QTest::mouseClick(link, Qt::LeftButton, {}, where); }
    // Takes the width from the window's font with underline, so the expected edges follow the
    // fonts of the machine instead of fixed pixel numbers.
    int TextWidth(const QString& text) const {
        QFont font = window.font();
        font.setUnderline(true);
        return QFontMetrics(font).horizontalAdvance(text);
    }

    // Declared before the window, so it outlives the window and the link, which the window owns as
    // its child.
    FakeUserDialogs dialogs;
    QWidget window;
    CHyperlinkStatic* link = nullptr;
};

} // namespace

TEST_F(HyperlinkStaticTest, HitTestCoversTheTextOnly) {
    EXPECT_FALSE(link->HitTest(QPoint(1, 1))) << "nothing measured before the first paint";
    Click(QPoint(1, 1));
    EXPECT_TRUE(dialogs.openedUrls.empty()) << "a click before the first paint opens nothing";

    ShowAndPaint();
    Move(QPoint(1, 1)); // starts tracking
    const int width = TextWidth(u"/data/out"_s);
    const int height = QFontMetrics(window.font()).height();
    // The text area includes its left and top edges but not the right and bottom ones: a text 60
    // wide and 15 high is hit from (0, 0) to (59, 14).
    const struct {
        QPoint point;
        bool hit;
    } cases[] = {
        {{0, 0}, true},           {{width - 1, 0}, true},
        {{width, 0}, false},      {{0, height - 1}, true},
        {{0, height}, false},     {{-1, 2}, false},
        {{width + 50, 2}, false}, {{width / 2, height / 2}, true},
    };
    for (const auto& c : cases) {
        // Packs the point into one number for the failure message: (59, 14) reads 59014.
        SCOPED_TRACE(c.point.x() * 1000 + c.point.y());
        Move(c.point);
        EXPECT_EQ(link->HitTest(c.point), c.hit);
        EXPECT_EQ(link->cursor().shape(), c.hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

TEST_F(HyperlinkStaticTest, ClicksOpenTheFolderOnlyOnTheText) {
    ShowAndPaint();
    Click(QPoint(TextWidth(u"/data/out"_s) + 40, 2));
    EXPECT_TRUE(dialogs.openedUrls.empty()) << "blank part right of the caption";
    Click(QPoint(3, 3));
    ASSERT_EQ(dialogs.openedUrls.size(), 1u);
    EXPECT_EQ(dialogs.openedUrls[0], QUrl::fromLocalFile(u"/data/out"_s));
    QTest::mouseClick(link, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_EQ(dialogs.openedUrls.size(), 1u) << "only the left button";
}

TEST_F(HyperlinkStaticTest, CursorFollowsTheMouseAfterTheFirstMove) {
    ShowAndPaint();
    link->unsetCursor();
    Move(QPoint(2, 2));
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor) << "the first move only starts tracking";
    Move(QPoint(3, 2));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    Leave();
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    Move(QPoint(3, 2));
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor) << "tracking starts again";
}

TEST_F(HyperlinkStaticTest, EmptyTargetIsInert) {
    // The caption stays, so the click below does land on painted text and only the target is
    // missing.
    link->SetTarget(QString());
    ShowAndPaint();
    Click(QPoint(2, 2));
    EXPECT_TRUE(dialogs.openedUrls.empty());
}

TEST_F(HyperlinkStaticTest, ALongerCaptionIsMeasuredAgain) {
    ShowAndPaint();
    const int shortWidth = TextWidth(u"/data/out"_s);
    Move(QPoint(1, 1));
    Move(QPoint(shortWidth + 20, 2));
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    link->SetCaption(u"/data/out/and/a/longer/folder"_s);
    // The same point as before, with no turn of the event loop in between: the new width must
    // count without waiting for a queued paint.
    Move(QPoint(shortWidth + 20, 2));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(HyperlinkStaticTest, DrawnInTheLinkColourOfTheStyle) {
    // A dark theme's link colour, far from the blue of a light one.
    QPalette palette = link->palette();
    const QColor linkColour(255, 200, 0);
    palette.setColor(QPalette::Link, linkColour);
    link->setPalette(palette);
    ShowAndPaint();
    const QImage image = link->grab().toImage();
    int inLinkColour = 0;
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Counts exact matches only. Smoothed glyph edges are blends and drop out, so the
            // limit below rests on the solid underline: a text 60 wide needs 30 pixels.
            inLinkColour += image.pixelColor(x, y) == linkColour ? 1 : 0;
            blue += image.pixelColor(x, y) == QColor(0, 0, 255) ? 1 : 0;
        }
    EXPECT_GE(inLinkColour, TextWidth(u"/data/out"_s) / 2) << "at least the underline";
    EXPECT_EQ(blue, 0);
}

// The keyboard reaches the link with Tab and opens it with Enter or Space; when nothing
// on the desktop opens the folder, the link says so rather than doing nothing.
TEST_F(HyperlinkStaticTest, TheKeyboardOpensItAndHearsWhenNothingDid) {
    auto* before = new QPushButton(u"before"_s, &window);
    before->setGeometry(0, 32, 80, 24);
    QWidget::setTabOrder(before, link);
    std::vector<QString> failed;
    QObject::connect(link, &CHyperlinkStatic::openFailed, link,
                     [&failed](const QString& target) { failed.push_back(target); });
    ShowAndPaint();
    // hasFocus() is true only in the active window, so the window is activated before the focus is
    // moved.
    window.activateWindow();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(link->hasFocus()) << "Tab reaches the link";
    // `opens` is the answer queued in the fake dialogs, not a property of the key: Enter is the
    // one that plays the failure.
    const struct {
        Qt::Key key;
        bool opens;
    } cases[] = {{Qt::Key_Return, true}, {Qt::Key_Enter, false}, {Qt::Key_Space, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        dialogs.openedUrls.clear();
        failed.clear();
        dialogs.openResults.push_back(c.opens);
        QTest::keyClick(link, c.key);
        // The attempt is recorded even when it fails, and openFailed then carries the plain path,
        // not the file URL.
        EXPECT_EQ(dialogs.openedUrls, (std::vector<QUrl>{QUrl::fromLocalFile(u"/data/out"_s)}));
        EXPECT_EQ(failed, c.opens ? std::vector<QString>{} : std::vector<QString>{u"/data/out"_s});
    }
}
