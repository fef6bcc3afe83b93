#include "platform/running_process.h"
#include "text/html_template.h"
#include "text/process_catalog.h"
#include "text/product_version.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <span>

namespace {

std::string Trace(std::wstring_view text) {
    std::string ascii;
    for (const wchar_t c : text)
        ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return ascii;
}

std::wstring Expand(std::wstring_view text) {
    const HeapText expanded = ExpandKeyPlaceholders(text);
    EXPECT_NE(expanded, nullptr);
    return expanded ? std::wstring(expanded.get()) : std::wstring();
}

struct TextCase {
    std::wstring input;
    std::wstring expected;
};

TEST(ExpandKeyPlaceholders, ReplacesKeysAndLeavesCharacterReferences) {
    const TextCase cases[] = {
        {L"", L""},
        {L"no ampersand at all", L"no ampersand at all"},
        {L"&TOVEK.CLIPMEND.WELCOME.LINE4&", L"Please click Next to continue."},
        {L"<p>&TOVEK.CLIPMEND.WELCOME.LINE4&</p>", L"<p>Please click Next to continue.</p>"},
        // Catalog texts are inserted as they are, markup included.
        {L"&TOVEK.CLIPMEND.WELCOME.LINE1&", L"Quorvial Harvane Clip Mender <br/> " CM_PRODUCT_VERSION_W},
        // Keys resolve through the catalog's prefix rules.
        {L"&CLIPMEND.LOG.FINISHED&", L"Repair finished."},
        {L"&MSG.TOVEK.CLIPMEND.LOG.FINISHED&", L"Repair finished."},
        {L"[&NO.SUCH.KEY&]", L"[]"},
        {L"[&tovek.clipmend.log.finished&]", L"[]"},
        // Two adjacent ampersands are an empty key: both go.
        {L"x&&y", L"xy"},
        {L"a lone & stays", L"a lone & stays"},
        {L"trailing &", L"trailing &"},
        {L"&amp;", L"&amp;"},
        {L"&#169; &TOVEK.CLIPMEND.LOG.FINISHED&", L"&#169; Repair finished."},
        {L"a &amp; b &TOVEK.CLIPMEND.LOG.FINISHED& c", L"a &amp; b Repair finished. c"},
        {L"&lt;&TOVEK.CLIPMEND.LOG.FINISHED&&gt;", L"&lt;Repair finished.&gt;"},
        {L"&a;b&c&", L"&a;b"},
        // A semicolon outside the two ampersands does not make a character reference.
        {L"A;&TOVEK.CLIPMEND.LOG.FINISHED&;B", L"A;Repair finished.;B"},
        {L"&TOVEK.CLIPMEND.LOG.FINISHED&&TOVEK.CLIPMEND.LOG.FINISHED&",
         L"Repair finished.Repair finished."},
        // The product tag of the template pass is no catalog key: it vanishes here.
        {L"[&PRODUCTNAME&]", L"[]"},
        {L"&" + std::wstring(128, L'K') + L"&", L""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(Trace(c.input));
        EXPECT_EQ(Expand(c.input), c.expected);
    }
}

TEST(ExpandKeyPlaceholders, CountsACharacterReferenceBeforeAKeyAsNoPlaceholder) {
    // One key placeholder after a character reference: exactly one text is inserted.
    EXPECT_EQ(Expand(L"&quot;&TOVEK.CLIPMEND.WELCOME.LINE4&&quot;"),
              L"&quot;Please click Next to continue.&quot;");
}

constexpr std::wstring_view kBegin = L"<!--DOCSFOUND//-->";
constexpr std::wstring_view kEnd = L"<!--ENDDOCSFOUND//-->";

TEST(RemoveSections, CutsUpToButNotIncludingTheEndMarker) {
    const std::wstring b(kBegin);
    const std::wstring e(kEnd);
    const TextCase cases[] = {
        {L"a" + b + L"x" + e + L"b", L"a" + e + L"b"},
        {L"a" + b + L"x" + e + L"b" + b + L"y" + e + L"c", L"a" + e + L"b" + e + L"c"},
        {b + b + L"x" + e, e},
        {b + e, e},
        // An end marker before its begin marker, or a begin marker without an end after
        // it, leaves the text as it is.
        {L"a" + e + L"x" + b + L"y", L"a" + e + L"x" + b + L"y"},
        {L"a" + b + L"y", L"a" + b + L"y"},
        {L"a" + e + L"x" + b + L"y" + e + L"z", L"a" + e + L"x" + e + L"z"},
        {L"plain", L"plain"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(Trace(c.input));
        EXPECT_EQ(RemoveSections(c.input, kBegin, kEnd), c.expected);
    }
}

PageTemplateFacts Facts(bool documentsFound, bool legacySystem, bool administrator) {
    PageTemplateFacts facts;
    facts.documentsFound = documentsFound;
    facts.legacySystem = legacySystem;
    facts.administrator = administrator;
    if (documentsFound) {
        facts.gettingStartedAddress = L"file:///opt/cm/gs.pdf";
        facts.fullDocumentationAddress = L"file:///opt/cm/full.pdf";
    }
    facts.executableName = L"clip-mender";
    return facts;
}

TEST(ApplyPageTemplate, ReplacesEveryPageTag) {
    const PageTemplateFacts facts = Facts(true, false, false);
    const TextCase cases[] = {
        {L"<!BUILD!>", L"Oct 13 2016 13:38:37"},
        {L"v<!VERSION!>", L"v" CM_PRODUCT_VERSION_W},
        {L"<!PRODUCT!>|&PRODUCTNAME&|%PRODUCTNAME",
         L"Quorvial Harvane Clip Mender|Quorvial Harvane Clip Mender|Quorvial Harvane Clip "
         L"Mender"},
        {L"<!COPYRIGHT!>|&COPYRIGHT&",
         std::wstring(kProductCopyrightLine) + L"|" + std::wstring(kProductCopyrightLine)},
        {L"<?zytmpl?><html><?zytmpl?>", L"<html>"},
        {L"<!GSDOCURL!> <!FULLDOCURL!>", L"file:///opt/cm/gs.pdf file:///opt/cm/full.pdf"},
        {L"res://Ostrelert.exe/logo.png", L"res://clip-mender/logo.png"},
        {L"<!VERSION!><!VERSION!>", CM_PRODUCT_VERSION_W CM_PRODUCT_VERSION_W},
        {L"no tags", L"no tags"},
        {L"", L""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(Trace(c.input));
        EXPECT_EQ(ApplyPageTemplate(c.input, kDefaultExecutableName, facts), c.expected);
    }
}

TEST(ApplyPageTemplate, LeavesTheDocumentTagsWhenNoDocumentsWereFound) {
    EXPECT_EQ(ApplyPageTemplate(L"<!GSDOCURL!>|<!FULLDOCURL!>", kDefaultExecutableName,
                                Facts(false, false, false)),
              L"<!GSDOCURL!>|<!FULLDOCURL!>");
}

TEST(ApplyPageTemplate, UsesTheDefaultNameWhenTheExecutableIsUnknown) {
    PageTemplateFacts facts = Facts(false, false, false);
    facts.executableName.reset();
    EXPECT_EQ(ApplyPageTemplate(L"res://Ostrelert.exe/a.png", L"ClipMender.exe", facts),
              L"res://ClipMender.exe/a.png");
    EXPECT_EQ(ApplyPageTemplate(L"res://Ostrelert.exe/a.png", L"a&b.exe", facts),
              L"res://a&amp;b.exe/a.png");
}

// A page with one section of every family; each section's content names the family.
const std::wstring kSectionPage = L"["
                                  L"<!--ZYISRUNNING//-->running<!--ENDZYISRUNNING//-->|"
                                  L"<!--DOCSFOUND//-->docs<!--ENDDOCSFOUND//-->|"
                                  L"<!--DOCSNOTFOUND//-->nodocs<!--ENDDOCSNOTFOUND//-->|"
                                  L"<!--IFWIN9XORADMIN//-->admin<!--ENDIFWIN9XORADMIN//-->|"
                                  L"<!--IFNOTWIN9XORADMIN//-->user<!--ENDIFNOTWIN9XORADMIN//-->"
                                  L"]";

struct SectionCase {
    bool documentsFound;
    bool legacySystem;
    bool administrator;
    std::wstring expected;
};

TEST(ApplyPageTemplate, KeepsOrDropsEverySectionFamily) {
    // Removed sections keep their end markers; kept sections lose both markers.
    const SectionCase cases[] = {
        {true, false, false,
         L"[<!--ENDZYISRUNNING//-->|docs|<!--ENDDOCSNOTFOUND//-->|<!--ENDIFWIN9XORADMIN//-->|"
         L"user]"},
        {false, false, false,
         L"[<!--ENDZYISRUNNING//-->|<!--ENDDOCSFOUND//-->|nodocs|<!--ENDIFWIN9XORADMIN//-->|"
         L"user]"},
        {true, false, true,
         L"[<!--ENDZYISRUNNING//-->|docs|<!--ENDDOCSNOTFOUND//-->|admin|"
         L"<!--ENDIFNOTWIN9XORADMIN//-->]"},
        {false, true, false,
         L"[<!--ENDZYISRUNNING//-->|<!--ENDDOCSFOUND//-->|nodocs|admin|"
         L"<!--ENDIFNOTWIN9XORADMIN//-->]"},
        {false, true, true,
         L"[<!--ENDZYISRUNNING//-->|<!--ENDDOCSFOUND//-->|nodocs|admin|"
         L"<!--ENDIFNOTWIN9XORADMIN//-->]"},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "documents " << c.documentsFound << ", legacy "
                                        << c.legacySystem << ", administrator " << c.administrator);
        EXPECT_EQ(ApplyPageTemplate(kSectionPage, kDefaultExecutableName,
                                    Facts(c.documentsFound, c.legacySystem, c.administrator)),
                  c.expected);
    }
}

TEST(ApplyPageTemplate, RemovesEveryRunningSection) {
    const std::wstring page = L"a<!--ZYISRUNNING//-->1<!--ENDZYISRUNNING//-->b"
                              L"<!--ZYISRUNNING//-->2<!--ENDZYISRUNNING//-->c";
    EXPECT_EQ(ApplyPageTemplate(page, kDefaultExecutableName, Facts(false, false, false)),
              L"a<!--ENDZYISRUNNING//-->b<!--ENDZYISRUNNING//-->c");
}

TEST(ApplyPageTemplate, FillsInTheExecutableNameInsideKeptSections) {
    // A kept section's content still has its executable name filled in.
    EXPECT_EQ(ApplyPageTemplate(L"<!--DOCSFOUND//-->Ostrelert.exe<!--ENDDOCSFOUND//-->",
                                kDefaultExecutableName, Facts(true, false, false)),
              L"clip-mender");
}

class ManualsFolder : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    std::filesystem::path Executable() const {
        return std::filesystem::path(folder.filePath(QStringLiteral("clip-mender")).toStdString());
    }
    void Create(std::wstring_view name) const {
        QFile file(QDir(folder.path())
                       .filePath(QString::fromWCharArray(name.data(),
                                                         static_cast<qsizetype>(name.size()))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::wstring FolderText() const { return folder.path().toStdWString(); }

    QTemporaryDir folder;
};

TEST_F(ManualsFolder, FindsTheDocumentsOnlyWhenBothAreThere) {
    EXPECT_FALSE(DeterminePageTemplateFacts(Executable(), false).documentsFound);
    Create(kFullDocumentationFile);
    EXPECT_FALSE(DeterminePageTemplateFacts(Executable(), false).documentsFound);
    Create(kGettingStartedFile);
    const PageTemplateFacts facts = DeterminePageTemplateFacts(Executable(), false);
    ASSERT_TRUE(facts.documentsFound);
    EXPECT_EQ(facts.fullDocumentationAddress,
              L"file://" + FolderText() + L"/Quorvial Harvane Clip Mender_manual.pdf");
    EXPECT_EQ(facts.gettingStartedAddress,
              L"file://" + FolderText() + L"/Quorvial Harvane Clip Mender_gettingstarted.pdf");
    EXPECT_EQ(facts.executableName, L"clip-mender");
    EXPECT_FALSE(facts.legacySystem);
}

TEST_F(ManualsFolder, WritesAddressesThatCannotBreakThePage) {
    const QString odd = QStringLiteral("a&b \"c\" #1 50%?<x>");
    ASSERT_TRUE(QDir(folder.path()).mkdir(odd));
    const std::filesystem::path executable =
        std::filesystem::path(QDir(folder.path()).filePath(odd).toStdString()) / "run&me";
    for (const std::wstring_view name : {kFullDocumentationFile, kGettingStartedFile}) {
        QFile file(QDir(folder.path())
                       .filePath(odd + QStringLiteral("/") +
                                 QString::fromWCharArray(name.data(),
                                                         static_cast<qsizetype>(name.size()))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const PageTemplateFacts facts = DeterminePageTemplateFacts(executable, true);
    ASSERT_TRUE(facts.documentsFound);
    EXPECT_TRUE(facts.administrator);
    EXPECT_EQ(facts.fullDocumentationAddress,
              L"file://" + FolderText() +
                  L"/a&amp;b &quot;c&quot; %231 50%25%3F&lt;x&gt;/Quorvial Harvane Clip "
                  L"Mender_manual.pdf");
    EXPECT_EQ(facts.executableName, L"run&amp;me");
}

TEST(DeterminePageTemplateFacts, KnowsNoNameWithoutAnExecutablePath) {
    const PageTemplateFacts facts = DeterminePageTemplateFacts(std::nullopt, false);
    EXPECT_FALSE(facts.executableName.has_value());
    EXPECT_FALSE(facts.documentsFound);
    EXPECT_FALSE(facts.administrator);
}

TEST(DeterminePageTemplateFacts, DescribesThisProcess) {
    const PageTemplateFacts facts = DeterminePageTemplateFacts();
    EXPECT_EQ(facts.executableName, L"html_template_tests");
    EXPECT_EQ(facts.administrator, IsRunningWithRootRights());
    EXPECT_FALSE(facts.legacySystem);
    EXPECT_EQ(ApplyPageTemplate(L"Ostrelert.exe", kDefaultExecutableName), L"html_template_tests");
}

TEST(LoadHtmlResource, ReadsTheWelcomeTemplateWhateverTheCaseOfItsName) {
    const std::wstring page = LoadHtmlResource(kWelcomeTemplateName);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(LoadHtmlResource(L"clipmendstart.htm"), page);
    EXPECT_EQ(LoadHtmlResource(L"ClipMendStart.Htm"), page);
}

TEST(LoadHtmlResource, GivesTheEmptyTextForAMissingResource) {
    EXPECT_EQ(LoadHtmlResource(L"NOSUCHPAGE.HTM"), L"");
    EXPECT_EQ(LoadHtmlResource(L""), L"");
}

TEST(WelcomeTemplate, IsAsciiWithCrlfLineEnds) {
    const std::wstring page = LoadHtmlResource(kWelcomeTemplateName);
    ASSERT_GT(page.size(), 2u);
    for (std::size_t i = 0; i < page.size(); ++i) {
        ASSERT_LT(page[i], 0x80) << "at " << i;
        if (page[i] == L'\n') {
            ASSERT_TRUE(i > 0 && page[i - 1] == L'\r') << "bare line feed at " << i;
        }
        if (page[i] == L'\r') {
            ASSERT_TRUE(i + 1 < page.size() && page[i + 1] == L'\n') << "bare CR at " << i;
        }
    }
    EXPECT_TRUE(page.ends_with(L"</html>\r\n"));
}

TEST(WelcomeTemplate, CarriesItsStylesImagesAndTheFourKeys) {
    const std::wstring page = LoadHtmlResource(kWelcomeTemplateName);
    const std::wstring_view parts[] = {
        L"content=\"text/html; charset=utf-8\"",
        L".txtnormalblack { font-family: Tahoma, sans-serif; font-size: 9pt; color: #000000;",
        L".tablebase { background-image: url(res://ClipMender.exe/gradient.png);",
        L"background-color: #d8d8d8;",
        L"<body bgcolor=\"#d8d8d8\"",
        L"<table class=\"tablebase\" width=\"100%\" border=\"0\" cellpadding=\"0\" "
        L"cellspacing=\"0\">",
        L"<td align=\"center\"><img src=\"res://ClipMender.exe/logo.png\"",
        L"cellpadding=\"20\"",
        L"<td class=\"txtnormalblack\">",
        L"<p align=\"center\"><b style=\"font-weight: bold; font-size: 12pt\">"
        L"&TOVEK.CLIPMEND.WELCOME.LINE1&</b><br>&TOVEK.CLIPMEND.WELCOME.LINE2&</p>",
        L"<p>&TOVEK.CLIPMEND.WELCOME.LINE3&</p>",
        L"<p>&TOVEK.CLIPMEND.WELCOME.LINE4&</p>",
    };
    for (const std::wstring_view part : parts) {
        SCOPED_TRACE(Trace(part));
        EXPECT_NE(page.find(part), std::wstring::npos);
    }
}

TEST(WelcomeTemplate, OnlyTheKeyPassChangesIt) {
    const std::wstring page = LoadHtmlResource(kWelcomeTemplateName);
    for (const PageTemplateFacts& facts :
         {Facts(true, true, true), Facts(false, false, false), DeterminePageTemplateFacts()})
        EXPECT_EQ(ApplyPageTemplate(page, kDefaultExecutableName, facts), page);

    const std::wstring shown = ApplyPageTemplate(Expand(page), kDefaultExecutableName);
    const std::wstring_view texts[] = {
        L"Quorvial Harvane Clip Mender <br/> " CM_PRODUCT_VERSION_W L"</b><br>Copyright \u00A9 2026 "
        L"Quorvial Harvane. All rights reserved.</p>",
        L"<p>If you encounter corrupted Harvane screen recording .avi files, run this "
        L"application to fix them.</p>",
        L"<p>Please click Next to continue.</p>",
    };
    for (const std::wstring_view text : texts) {
        SCOPED_TRACE(Trace(text));
        EXPECT_NE(shown.find(text), std::wstring::npos);
    }
    EXPECT_EQ(shown.find(L"&TOVEK."), std::wstring::npos);
}

} // namespace
