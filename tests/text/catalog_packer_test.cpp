#include "tools/catalog_packer/catalog_source.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<CatalogSourceEntry>;

TEST(CatalogSource, ReadsKeysTextsAndEscapesInFileOrder) {
    const std::string source = "# comment\n"
                               "\n"
                               "B.KEY\tFile $1 exists.\\n\\nOverwrite?\n"
                               "A.KEY:de\tGr\xC3\xBC\xC3\x9F"
                               "e \\\\n\\tend\n"
                               "C.KEY\t%PRODUCTNAME 100% \\\\ done";
    const Entries expected = {
        {"B.KEY", "File $1 exists.\n\nOverwrite?"},
        {"A.KEY:de", "Gr\xC3\xBC\xC3\x9F"
                     "e \\n\tend"},
        {"C.KEY", "%PRODUCTNAME 100% \\ done"},
    };
    EXPECT_EQ(ParseCatalogSource(source), expected);
}

TEST(CatalogSource, TabsAfterTheFirstBelongToTheText) {
    EXPECT_EQ(ParseCatalogSource("K\ta\tb\n"), (Entries{{"K", "a\tb"}}));
}

struct RefusedSource {
    const char* why;
    std::string source;
    const char* lineHint;
};

TEST(CatalogSource, RefusesWhatTheProgramCouldNotReadBack) {
    const RefusedSource cases[] = {
        {"no tab", "K.EY text\n", "line 1"},
        {"empty key", "\ttext\n", "line 1"},
        {"key with a space", "K EY\ttext\n", "line 1"},
        {"key not ASCII", "K\xC3\xA9\ttext\n", "line 1"},
        {"empty text", "K\t\n", "line 1"},
        {"key given twice", "K\ta\n# x\nK\tb\n", "line 3"},
        {"unknown escape", "K\tC:\\path\n", "line 1"},
        {"lone backslash at the end", "K\tend\\\n", "line 1"},
        {"carriage return", "K\ttext\r\n", "line 1"},
        {"stray continuation byte", "K\ta\x80z\n", "line 1"},
        {"overlong encoding", "K\t\xC0\xAF\n", "line 1"},
        {"surrogate", "K\t\xED\xA0\x80\n", "line 1"},
        {"four-byte character", "K\t\xF0\x9F\x98\x80\n", "line 1"},
        {"cut-off sequence", "K\ta\xE2\x82", "line 1"},
    };
    for (const RefusedSource& refused : cases) {
        SCOPED_TRACE(refused.why);
        try {
            ParseCatalogSource(refused.source);
            ADD_FAILURE() << "accepted";
        } catch (const CatalogSourceError& error) {
            EXPECT_NE(std::string(error.what()).find(refused.lineHint), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
