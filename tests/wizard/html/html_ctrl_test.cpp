/*
 * Exercises CHtmlCtrl as a real widget: how it resolves res: addresses, shows a page by way of a
 * temporary file, turns app: links into commands, holds back the right button and takes over a
 * placeholder's place. Tests that show pages run in HtmlCtrlTempFile, whose private folder makes
 * leftover files visible. CRecordingHtmlCtrl notes commands and page bytes as they pass through
 * its overrides. The right-button tests put a plain QTextBrowser through the same steps first,
 * which proves that the check can notice a menu or a press.
 */
#include "tests/wizard/html/gui_helpers.h"
#include "text/html_template.h"
#include "wizard/html_ctrl.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Looks the resource up by type and name without any address, as the yardstick for the address
// tests. A missing resource gives an empty array, so callers assert that it is not empty. The
// bytes are copied, since the vector ends with the function.
QByteArray EmbeddedBytes(std::wstring_view type, std::wstring_view name) {
    const std::optional<std::vector<unsigned char>> bytes = ReadNamedResource(type, name);
    if (!bytes)
        return {};
    return QByteArray(reinterpret_cast<const char*>(bytes->data()),
                      static_cast<qsizetype>(bytes->size()));
}

// A view that records what it is asked to do, for the tests to see.
class CRecordingHtmlCtrl : public CHtmlCtrl {
public:
    using CHtmlCtrl::CHtmlCtrl;

    QStringList appCommands;
    QList<QByteArray> loadedPages;

protected:
    void OnAppCommand(const QString& command) override { appCommands.append(command); }

    // The page's file is deleted once it has loaded, so its bytes have to be taken here, before
    // the base class reads it. Other local files would be recorded too; a page without local
    // pictures gives exactly one entry.
    QVariant loadResource(int type, const QUrl& name) override {
        if (name.isLocalFile()) {
            QFile file(name.toLocalFile());
            if (file.open(QIODevice::ReadOnly))
                loadedPages.append(file.readAll());
        }
        return CHtmlCtrl::loadResource(type, name);
    }
};

// address is written as a page might write it; type and name are the spelling under which the
// resource is stored.
struct AddressCase {
    const char* address;
    const wchar_t* type;
    const wchar_t* name;
};

// Scheme, host and path may each come in any mix of cases. A path of one part is looked up under
// HTML, so Logo.Png finds HTML and LOGO.PNG; a path of two parts names the type itself, as
// icon/128 does.
TEST(HtmlCtrlResources, ResolveResAddressesWhateverTheCase) {
    const std::string self = "res://" + TestExecutableName();
    const AddressCase cases[] = {
        {"res://ClipMender.exe/gradient.png", L"HTML", L"GRADIENT.PNG"},
        {"res://ClipMender.exe/logo.png", L"HTML", L"LOGO.PNG"},
        {"res://CLIPMENDER.EXE/Logo.Png", L"HTML", L"LOGO.PNG"},
        {"RES://clipmender.exe/LOGO.PNG", L"HTML", L"LOGO.PNG"},
        {"res://ClipMender.exe/CLIPMENDSTART.HTM", L"HTML", L"CLIPMENDSTART.HTM"},
        {"res://ClipMender.exe/html/logo.png", L"HTML", L"LOGO.PNG"},
        {"res://ClipMender.exe/ICON/128", L"ICON", L"128"},
        {"res://ClipMender.exe/icon/128", L"ICON", L"128"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.address);
        const QByteArray expected = EmbeddedBytes(c.type, c.name);
        // Without this, a missing resource could match an empty answer and the case would pass.
        ASSERT_FALSE(expected.isEmpty());
        const std::optional<QByteArray> bytes =
            CHtmlCtrl::ReadResourceAddress(QUrl(QString::fromLatin1(c.address)));
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, expected);
    }
    // Besides ClipMender.exe, the name of the running program is accepted as the host.
    const std::optional<QByteArray> ownName =
        CHtmlCtrl::ReadResourceAddress(QUrl(QString::fromStdString(self + "/logo.png")));
    ASSERT_TRUE(ownName.has_value());
    EXPECT_EQ(*ownName, EmbeddedBytes(L"HTML", L"LOGO.PNG"));
}

// Covers an unknown name, an empty path, another program as host, an unknown name under a given
// type and a path with too many parts. The last two addresses name a picture that does exist, so
// it is their scheme that turns them down.
TEST(HtmlCtrlResources, ResolveNothingElse) {
    const char* const addresses[] = {
        "res://ClipMender.exe/missing.png",
        "res://ClipMender.exe/",
        "res://other.exe/logo.png",
        "res://ClipMender.exe/MNDMSG/missing",
        "res://ClipMender.exe/a/b/logo.png",
        "file:///HTML/LOGO.PNG",
        "qrc:/HTML/LOGO.PNG",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(CHtmlCtrl::ReadResourceAddress(QUrl(QString::fromLatin1(address))));
    }
}

// Runs once as it is and once more at a display scaling of 2, where the view takes the
// logo painted with twice the pixels (what the page draws at 178 by 114 stays sharp).
TEST(HtmlCtrlResources, TheViewLoadsResImagesThroughItsDocument) {
    CHtmlCtrl view;
    // A document asks its parent view for a resource it does not hold, so this goes through the
    // view's loadResource() as a picture in a page would.
    const QVariant image = view.document()->resource(
        QTextDocument::ImageResource, QUrl(QStringLiteral("res://ClipMender.exe/Logo.PNG")));
    ASSERT_TRUE(image.isValid());
    // Each ratio above 1 counts as 2, so at 1.5 the expected size is 356 by 228 as well.
    const int scale = view.devicePixelRatioF() > 1.0 ? 2 : 1;
    EXPECT_EQ(image.value<QImage>().size(), QSize(178, 114) * scale);
    // A picture without a sharper one is taken as it is.
    const QVariant gradient = view.document()->resource(
        QTextDocument::ImageResource, QUrl(QStringLiteral("res://ClipMender.exe/gradient.png")));
    EXPECT_EQ(gradient.value<QImage>().size(), QSize(1, 240));
    EXPECT_FALSE(view.document()
                     ->resource(QTextDocument::ImageResource,
                                QUrl(QStringLiteral("res://ClipMender.exe/none.png")))
                     .isValid());
}

// The folder is a member, so it is set up before the test body makes a view and outlives the views
// made there.
class HtmlCtrlTempFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tempPath.IsValid());
        // If the temporary path did not name the private folder, the checks for leftover files
        // would look into a folder that nothing writes to, and would pass.
        ASSERT_EQ(QDir::tempPath(), QDir(tempPath.Path()).canonicalPath());
    }

    QStringList FilesInTempDir() const { return tempPath.Files(); }

    PrivateTempPath tempPath;
};

TEST_F(HtmlCtrlTempFile, WritesThePageAsUtf8AndDeletesItOnceLoaded) {
    CRecordingHtmlCtrl view;
    const std::wstring page = L"<html><body><p>caf\u00e9 \u2713 \U0001F600 end</p></body></html>";
    ASSERT_TRUE(view.ShowHtmlText(page));

    ASSERT_EQ(view.loadedPages.size(), 1);
    // The three characters need two, three and four bytes: U+00E9 becomes c3 a9, U+2713 becomes e2
    // 9c 93 and U+1F600 becomes f0 9f 98 80. The page has to reach the file without anything added
    // before or after it.
    const QByteArray expected("<html><body><p>caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80 "
                              "end</p></body></html>");
    EXPECT_EQ(view.loadedPages[0], expected);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("caf\u00e9 \u2713 \U0001F600 end"));

    // The view keeps the address of its page after the file is gone, so the name can still be
    // examined: it starts with zya, ends with .htm and lies directly in the temporary folder.
    const QFileInfo source(view.source().toLocalFile());
    EXPECT_EQ(source.absolutePath(), QDir::tempPath());
    EXPECT_TRUE(source.fileName().startsWith(QStringLiteral("zya")));
    EXPECT_TRUE(source.fileName().endsWith(QStringLiteral(".htm")));
    EXPECT_FALSE(source.exists());
    EXPECT_TRUE(view.PendingPagePath().isEmpty());
    EXPECT_TRUE(FilesInTempDir().isEmpty());
}

TEST_F(HtmlCtrlTempFile, UsesAFreshFileForEveryPage) {
    CHtmlCtrl view;
    ASSERT_TRUE(view.ShowHtmlText(L"<p>one</p>"));
    const QUrl first = view.source();
    ASSERT_TRUE(view.ShowHtmlText(L"<p>two</p>"));
    // The first file is already deleted when the second page is written, so its name would be free
    // again; the address has to differ all the same.
    EXPECT_NE(view.source(), first);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("two"));
    EXPECT_TRUE(FilesInTempDir().isEmpty());
}

TEST_F(HtmlCtrlTempFile, ShowsNothingWhenNoFileCanBeWritten) {
    // Comes after SetUp(), whose check needs the temporary path to name the real folder.
    tempPath.PointAtMissingFolder();
    CHtmlCtrl view;
    EXPECT_FALSE(view.ShowHtmlText(L"<p>never shown</p>"));
    // A failed call leaves the view as it was: no text, no address and no file waiting to be
    // deleted.
    EXPECT_TRUE(view.toPlainText().isEmpty());
    EXPECT_TRUE(view.source().isEmpty());
    EXPECT_TRUE(view.PendingPagePath().isEmpty());
}

TEST_F(HtmlCtrlTempFile, APageThatNeverFinishedLoadingIsDeletedWithTheView) {
    // Held by pointer so that the view can be destroyed in the middle of the test.
    auto view = std::make_unique<CHtmlCtrl>();
    // Without its completion signal the view never learns that the page has loaded.
    view->blockSignals(true);
    ASSERT_TRUE(view->ShowHtmlText(L"<p>pending</p>"));
    // Copied now, because the view cannot be asked for the path after reset().
    const QString pending = view->PendingPagePath();
    ASSERT_FALSE(pending.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(pending));
    EXPECT_TRUE(QFileInfo(pending).permissions().testFlag(QFileDevice::ReadOwner));
    // While the page waits on disk, its owner can read it and other users cannot.
    EXPECT_FALSE(QFileInfo(pending).permissions().testFlag(QFileDevice::ReadOther));
    view.reset();
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_TRUE(FilesInTempDir().isEmpty());
}

struct AppCase {
    const char* address;
    const char* command;
};

// The scheme matches in any case, while the command keeps its own spelling and any query:
// App:open?x=1 hands on open?x=1. The page shown before stays, both as address and as text.
TEST_F(HtmlCtrlTempFile, CancelsAppNavigationsAndHandsOnTheCommand) {
    CRecordingHtmlCtrl view;
    ASSERT_TRUE(view.ShowHtmlText(L"<p>start</p>"));
    const QUrl start = view.source();
    const AppCase cases[] = {
        {"app:DoThing", "DoThing"},
        {"APP:Other", "Other"},
        {"App:open?x=1", "open?x=1"},
        {"app:", ""},
    };
    for (const AppCase& c : cases) {
        SCOPED_TRACE(c.address);
        // Emptied for each case, so that the comparison sees only the command of this address.
        view.appCommands.clear();
        view.setSource(QUrl(QString::fromLatin1(c.address)));
        // For app: alone the list has to hold one empty string, which is not the same as an empty
        // list: the command is still handed on.
        EXPECT_EQ(view.appCommands, QStringList{QString::fromLatin1(c.command)});
        EXPECT_EQ(view.source(), start);
        EXPECT_EQ(view.toPlainText(), QStringLiteral("start"));
    }
}

TEST_F(HtmlCtrlTempFile, AClickOnAnAppLinkStaysOnThePage) {
    CRecordingHtmlCtrl view;
    view.resize(400, 200);
    // Sized and shown before the link is looked up, so that the text is laid out for the width in
    // which the click is made.
    view.show();
    ASSERT_TRUE(view.ShowHtmlText(L"<p><a href=\"app:DoThing\">do the thing</a></p>"));
    const QUrl start = view.source();
    const QPoint link = PointOfText(view, QStringLiteral("do the thing"));
    // A text view receives its mouse events through the viewport, and PointOfText() gives its
    // point in the viewport's coordinates.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, link);
    EXPECT_EQ(view.appCommands, QStringList{QStringLiteral("DoThing")});
    EXPECT_EQ(view.source(), start);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("do the thing"));
}

TEST_F(HtmlCtrlTempFile, OtherLinksStillNavigate) {
    const QString target = tempPath.FilePath(QStringLiteral("target.html"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>arrived</p>");
    // Closing writes out what is buffered; the view opens the file by its path right after.
    file.close();
    CRecordingHtmlCtrl view;
    view.setSource(QUrl::fromLocalFile(target));
    EXPECT_TRUE(view.appCommands.isEmpty());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("arrived"));
}

TEST_F(HtmlCtrlTempFile, RepeatsBackgroundPicturesAcrossOnly) {
    // A table far taller than the 240-pixel strip behind it: below the strip the page's
    // own colour shows, not the strip again.
    std::wstring page =
        L"<body bgcolor=\"#d8d8d8\"><table width=\"100%\" style=\"background-image: "
        L"url(res://ClipMender.exe/gradient.png)\"><tr><td>";
    // Enough lines to make the table taller than 600 pixels, so that all the points sampled below
    // still lie inside it.
    for (int i = 0; i < 40; ++i)
        page += L"<p>line</p>";
    page += L"</td></tr></table></body>";
    CHtmlCtrl view;
    // Without a frame, the viewport starts at the view's own corner.
    view.setFrameShape(QFrame::NoFrame);
    view.resize(200, 900);
    view.show();
    ASSERT_TRUE(view.ShowHtmlText(page));
    ASSERT_GT(view.document()->size().height(), 600);
    const QImage picture = view.viewport()->grab().toImage();
    // At x = 150 the short word in each line has ended, so the background is sampled and not the
    // letters. Near the top the strip is at its strongest, and its blue stands out from the grey,
    // whose channels are equal.
    const QColor top = picture.pixelColor(150, 2);
    EXPECT_GT(top.blue(), top.red() + 40);
    // A strip repeated downwards would start again around 240 and 480, and its strong upper end
    // would tint the rows at 245 and 500.
    for (const int y : {245, 300, 480, 500}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(picture.pixelColor(150, y), QColor(0xd8, 0xd8, 0xd8));
    }
}

TEST(HtmlCtrlContextMenu, ARightClickOpensNoMenu) {
    // The same request on a plain browser opens its menu: the check does see menus.
    QWidget plainPage;
    auto* plain = new QTextBrowser(&plainPage);
    plain->setHtml(QStringLiteral("<p>text</p>"));
    plainPage.show();
    ASSERT_TRUE(ContextMenuOpensOn(*plain->viewport()));

    QWidget page;
    auto* view = new CHtmlCtrl(&page);
    view->setHtml(QStringLiteral("<p>text</p>"));
    page.show();
    EXPECT_FALSE(ContextMenuOpensOn(*view->viewport()));
    // The request is also sent to the view itself, since a menu could be opened from there without
    // the viewport taking part.
    EXPECT_FALSE(ContextMenuOpensOn(*view));
}

TEST(HtmlCtrlContextMenu, TheRightButtonNeverReachesTheView) {
    // A plain browser lets the press pass on to the page behind it.
    QWidget plainPage;
    auto* plain = new QTextBrowser(&plainPage);
    plainPage.show();
    ASSERT_TRUE(RightPressReaches(*plain->viewport(), *plain));

    QWidget page;
    auto* view = new CHtmlCtrl(&page);
    page.show();
    EXPECT_FALSE(RightPressReaches(*view->viewport(), *view));
    // Nor may the press travel past the view to the page that holds it.
    EXPECT_FALSE(RightPressReaches(*view->viewport(), page));
}

TEST(HtmlCtrlPlaceholder, TakesThePlaceholdersSlotSizeAndId) {
    QWidget parent;
    auto* row = new QHBoxLayout(&parent);
    auto* before = new QPushButton(QStringLiteral("before"));
    auto* placeholder = new QLabel;
    // The property is what CreateFromPlaceholder() finds the label by; its value has to equal the
    // id passed in.
    placeholder->setProperty("controlId", 1002);
    placeholder->setMinimumSize(120, 80);
    placeholder->setObjectName(QStringLiteral("placeholder"));
    auto* after = new QPushButton(QStringLiteral("after"));
    row->addWidget(before);
    row->addWidget(placeholder);
    row->addWidget(after);
    parent.resize(500, 200);
    // Showing the parent makes the layout run, so that the placeholder has its final geometry when
    // it is noted below.
    parent.show();
    const QRect place = placeholder->geometry();

    // Declared after the parent, the view is destroyed first and leaves the parent's children by
    // itself; the parent would otherwise delete an object on the stack.
    CHtmlCtrl view;
    ASSERT_TRUE(view.CreateFromPlaceholder(1002, &parent));
    EXPECT_EQ(parent.findChild<QLabel*>(QStringLiteral("placeholder")), nullptr);
    EXPECT_EQ(view.parentWidget(), &parent);
    EXPECT_EQ(view.property("controlId").toInt(), 1002);
    // Slot 1 lies between the two buttons, where the placeholder was.
    EXPECT_EQ(row->indexOf(&view), 1);
    EXPECT_EQ(view.minimumSize(), QSize(120, 80));
    EXPECT_TRUE(view.isVisible());
    // Runs the layout at once instead of waiting for the event loop, so that the geometry can be
    // compared.
    row->activate();
    EXPECT_EQ(view.geometry(), place);
}

TEST(HtmlCtrlPlaceholder, KeepsThePositionOutsideALayout) {
    QWidget parent;
    auto* placeholder = new QLabel(&parent);
    placeholder->setProperty("controlId", 7);
    placeholder->setGeometry(3, 4, 150, 90);
    CHtmlCtrl view;
    ASSERT_TRUE(view.CreateFromPlaceholder(7, &parent));
    EXPECT_EQ(view.geometry(), QRect(3, 4, 150, 90));
    // The parent is never shown, so isVisible() would be false here; isVisibleTo() asks whether
    // the view would show along with it.
    EXPECT_TRUE(view.isVisibleTo(&parent));
    EXPECT_TRUE(parent.findChildren<QLabel*>().isEmpty());
}

// A label with another id does not serve as a substitute, and a null parent is refused in the same
// way. In both cases the view stays without a parent and the other label is left in place.
TEST(HtmlCtrlPlaceholder, FailsWithoutThePlaceholder) {
    QWidget parent;
    auto* other = new QLabel(&parent);
    other->setProperty("controlId", 1001);
    CHtmlCtrl view;
    EXPECT_FALSE(view.CreateFromPlaceholder(1002, &parent));
    EXPECT_FALSE(view.CreateFromPlaceholder(1002, nullptr));
    EXPECT_EQ(view.parentWidget(), nullptr);
    EXPECT_EQ(parent.findChildren<QLabel*>().size(), 1);
}

} // namespace
