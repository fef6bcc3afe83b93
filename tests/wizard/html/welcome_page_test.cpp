/*
 * Builds the wizard's welcome page and checks its text, type, logo, painted pixels, buttons and
 * mouse handling, then two cases in which its content cannot be produced. The fixture first sets
 * up a private temporary folder, and the tests reach the HTML view inside the page through ViewOf.
 * Text and formats are read from the view's document, while LooksFinished samples pixels of the
 * whole page. The page fills its view during construction, so whatever a test takes away must be
 * gone before the page is built.
 */
#include "tests/wizard/html/gui_helpers.h"
#include "text/product_version.h"
#include "wizard/html_ctrl.h"
#include "wizard/welcome_page.h"
#include "wizard/wizard_resources.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QWizard>
#include <gtest/gtest.h>
#include <optional>

namespace {

class WelcomePage : public testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no page is built without the
    // private folder.
    void SetUp() override { ASSERT_TRUE(tempPath.IsValid()); }

    // Gives null for several views as well as for none, so a non-null result also proves that the
    // page holds exactly one.
    static CHtmlCtrl* ViewOf(QWidget& page) {
        const QList<CHtmlCtrl*> views = page.findChildren<CHtmlCtrl*>();
        return views.size() == 1 ? views.front() : nullptr;
    }

    QStringList FilesInTempDir() const { return tempPath.Files(); }

    PrivateTempPath tempPath;
};

TEST_F(WelcomePage, ShowsTheFourLinesInTheViewThatReplacedThePlaceholder) {
    CClipMendWelcomePage page;
    CHtmlCtrl* view = ViewOf(page);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->property("controlId").toInt(), 1002);
    EXPECT_TRUE(page.findChildren<QLabel*>().isEmpty());

    const QString shown = view->toPlainText();
    // The first entry spans a line break, including the blank before it and the break after the
    // version, so it checks the layout as well as the words.
    const QString lines[] = {
        QStringLiteral("Quorvial Harvane Clip Mender \n" CM_PRODUCT_VERSION "\n"),
        QStringLiteral("Copyright \u00A9 2026 Quorvial Harvane. All rights reserved."),
        QStringLiteral("If you encounter corrupted Harvane screen recording .avi files, run this "
                       "application to fix them."),
        QStringLiteral("Please click Next to continue."),
    };
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(shown.contains(line)) << shown.toStdString();
    }
    // None of the expected lines has an ampersand; one in the view would be markup, such as an
    // entity, shown as plain characters.
    EXPECT_FALSE(shown.contains(QLatin1Char('&')));
}

TEST_F(WelcomePage, ShowsTheProductLineInBoldEnlargedType) {
    CClipMendWelcomePage page;
    CHtmlCtrl* view = ViewOf(page);
    ASSERT_NE(view, nullptr);
    // find() returns a cursor with the match selected, or a null one. Its charFormat() is that of
    // the character before the cursor's position, here the last one of the match.
    const QTextCursor title =
        view->document()->find(QStringLiteral("Quorvial Harvane Clip Mender"));
    ASSERT_FALSE(title.isNull());
    const QTextCursor notice = view->document()->find(QStringLiteral("All rights reserved."));
    ASSERT_FALSE(notice.isNull());
    EXPECT_EQ(title.charFormat().fontWeight(), QFont::Bold);
    EXPECT_NE(notice.charFormat().fontWeight(), QFont::Bold);
    // A format without a point size counts as 0, so the title has to carry a size of its own to
    // pass.
    EXPECT_GT(title.charFormat().fontPointSize(), notice.charFormat().fontPointSize());
    EXPECT_EQ(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST_F(WelcomePage, ShowsTheLogoFromTheProgramsResources) {
    CClipMendWelcomePage page;
    CHtmlCtrl* view = ViewOf(page);
    ASSERT_NE(view, nullptr);
    QStringList images;
    // An inline image is a fragment of its own whose character format is an image format. Walking
    // all blocks also finds images inside tables.
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isImageFormat())
                images.append(format.toImageFormat().name());
        }
    }
    ASSERT_EQ(images, QStringList{QStringLiteral("res://ClipMender.exe/logo.png")});
    // A resource that is missing or is no image becomes a null QImage of size 0 by 0 and fails the
    // comparison.
    const QVariant logo =
        view->document()->resource(QTextDocument::ImageResource, QUrl(images.front()));
    EXPECT_EQ(logo.value<QImage>().size(), QSize(178, 114));
}

TEST_F(WelcomePage, LooksFinished) {
    CClipMendWelcomePage page;
    // expandedTo takes the larger value for each dimension: a hint of 400 by 350 becomes 460 by
    // 350. This keeps the sample points below inside the picture.
    page.resize(page.sizeHint().expandedTo(QSize(460, 300)));
    page.show();
    const QImage picture = page.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The gradient behind the logo is blue at the top; the page below it is grey.
    const QColor top = picture.pixelColor(10, 10);
    // The margin rules out grey, whose channels are equal: a red of 100 needs a blue of at least
    // 141.
    EXPECT_GT(top.blue(), top.red() + 40);
    const QColor bottom = picture.pixelColor(10, picture.height() - 10);
    EXPECT_EQ(bottom, QColor(0xd8, 0xd8, 0xd8));
    // The logo sits in the middle of the top row: dark film and orange tape.
    int logoPixels = 0;
    const int centre = picture.width() / 2;
    for (int y = 20; y < 100; ++y) {
        for (int x = centre - 60; x < centre + 60; ++x) {
            const QColor c = picture.pixelColor(x, y);
            // (40, 40, 60) counts as film and (230, 150, 40) as tape; the page's grey, 216 in each
            // channel, meets neither condition.
            if ((c.red() < 60 && c.green() < 60 && c.blue() < 70) ||
                (c.red() > 200 && c.green() > 120 && c.green() < 190 && c.blue() < 120))
                ++logoPixels;
        }
    }
    // The scan covers 120 by 80, that is 9,600 pixels, so a little over a tenth of them must be
    // film or tape.
    EXPECT_GT(logoPixels, 1000);
    // With this variable set to a path, the picture is also saved there for a person to look at.
    if (const QByteArray where = qgetenv("CM_WELCOME_PICTURE"); !where.isEmpty())
        picture.save(QString::fromLocal8Bit(where));
}

TEST_F(WelcomePage, LeavesNoTemporaryFileBehind) {
    {
        CClipMendWelcomePage page;
        ASSERT_NE(ViewOf(page), nullptr);
        EXPECT_TRUE(ViewOf(page)->PendingPagePath().isEmpty());
    }
    // Read after the inner block has closed, so the page's destructor has already run.
    EXPECT_TRUE(FilesInTempDir().isEmpty());
}

// The page leaves its buttons to QWizard: Next to go on, nothing to go back to, on every
// visit.
TEST_F(WelcomePage, OffersNextOnlyOnEveryVisit) {
    QWizard sheet;
    // The wizard takes ownership of its pages. The second one is there so that the first is not
    // the last, which would offer Finish instead of Next.
    auto* page = new CClipMendWelcomePage;
    sheet.setPage(0, page);
    sheet.setPage(1, new QWizardPage);
    sheet.show();
    for (const int visit : {1, 2}) {
        SCOPED_TRACE(visit);
        ASSERT_EQ(sheet.currentPage(), page);
        EXPECT_TRUE(sheet.button(QWizard::NextButton)->isVisible());
        EXPECT_TRUE(sheet.button(QWizard::NextButton)->isEnabled());
        EXPECT_FALSE(sheet.button(QWizard::BackButton)->isEnabled());
        EXPECT_FALSE(sheet.button(QWizard::FinishButton)->isVisible());
        sheet.next();
        sheet.back();
    }
}

TEST_F(WelcomePage, ARightClickOpensNoMenu) {
    CClipMendWelcomePage page;
    page.show();
    CHtmlCtrl* view = ViewOf(page);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(ContextMenuOpensOn(*view->viewport()));
    // Qt hands a mouse press that a widget ignores to its parent, so a view that merely declined
    // the press would pass it to the page.
    EXPECT_FALSE(RightPressReaches(*view->viewport(), page));
}

TEST_F(WelcomePage, ShowsAnEmptyViewWhenNoTemporaryFileCanBeMade) {
    tempPath.PointAtMissingFolder();
    CClipMendWelcomePage page;
    CHtmlCtrl* view = ViewOf(page);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toPlainText().isEmpty());
    page.OnSetActive();
    EXPECT_TRUE(page.isComplete()) << "Next still leads on";
}

} // namespace

// At global scope: the macros declare the resource functions where they are used.
static void UnregisterWizardResources() {
    Q_CLEANUP_RESOURCE(wizard_resources);
}
static void RegisterWizardResourcesAgain() {
    Q_INIT_RESOURCE(wizard_resources);
}

namespace {

TEST_F(WelcomePage, ShowsAnEmptyViewWhenTheTemplateIsMissing) {
    InitWizardResources();
    // The embedded resources are away for the time the page is built.
    UnregisterWizardResources();
    std::optional<CClipMendWelcomePage> page(std::in_place);
    // Done before the first assertion: a fatal one returns at once and would leave later tests in
    // this process without the resources.
    RegisterWizardResourcesAgain();
    CHtmlCtrl* view = ViewOf(*page);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toPlainText().trimmed().isEmpty());
    EXPECT_TRUE(FilesInTempDir().isEmpty());
}

} // namespace
