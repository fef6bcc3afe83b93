/*
 * Checks what a message catalog hands out for a key, from the prefix rules and placeholder filling
 * to arguments, dialog texts and use by several threads. The fixture packs a handmade payload and
 * loads it into a new catalog for each test, so a text written back in one test can't reach the
 * next. Tests ask by key and compare texts; some also compare pointers or the entry count, which
 * show what was stored.
 */
#include "text/message_catalog.h"
#include "tools/catalog_packer/catalog_packing.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using namespace std::string_literals;

// The prefix has 6 characters, so this key has 6 + 121 = 127 and is expected to be found; the next
// one has 128 and is expected to miss.
const std::wstring key127 = L"TOVEK." + std::wstring(121, L'A');
const std::wstring key128 = L"TOVEK." + std::wstring(122, L'B');

std::string Narrow(const std::wstring& ascii) {
    return std::string(ascii.begin(), ascii.end());
}

// Key/text pairs laid out by hand, so that texts the packer would refuse (an empty one)
// can be part of it.
std::string FixturePayload() {
    // The s suffix keeps the zero bytes that end each key and each text. The German text is split
    // after \xB6 because a hex escape swallows every hex digit behind it, and the c that follows
    // is one.
    return "TOVEK.CLIPMEND.MSGBOX.CANCELQ\0Are you sure you want to cancel this operation?\0"s
           "TOVEK.CLIPMEND.MSGBOX.CANCELQ:de\0M\xC3\xB6"
           "chten Sie den Vorgang wirklich abbrechen?\0"s
           "TOVEK.CLIPMEND.SETDEST.BROWSE\0Browse...\0"s
           "TOVEK.CLIPMEND.LOG.DELETE\0Deleting file $1.\0"s
           "TOVEK.TEST.ABBR\0%PRODUCTABBR reports $1\0"s
           "TOVEK.TEST.LONGNAME\0%PRODUCTNAME12345678901234567890\0"s
           "TOVEK.TEST.UNKNOWNPROD\0%PRODUCTVERSION stays\0"s
           "TOVEK.TEST.ESCAPED\0\\\\ %PRODUCTABBR\0"s
           "PLAIN.KEY\0plain\0"s
           "CLIPMEND.EMPTYTEXT\0\0"s
           "TOVEK.CLIPMEND.EMPTYTEXT\0found behind the empty one\0"s +
           Narrow(key127) + "\0fits\0"s + Narrow(key128) + "\0too long\0"s;
}

class MessageCatalogTest : public ::testing::Test {
protected:
    MessageCatalogTest() { catalog.LoadFromBytes(PackCatalogPayload(FixturePayload())); }

    CMessageCatalog catalog{L"en"};
};

struct Lookup {
    std::wstring key;
    std::wstring expected;
};

TEST_F(MessageCatalogTest, ResolvesKeysThroughThePrefixRules) {
    // After MSG. or msg. the rest is looked up as it stands: MSG.PLAIN.KEY finds PLAIN.KEY, but
    // MSG.CLIPMEND.SETDEST.BROWSE gets no TOVEK. put in front and misses. An empty text counts as
    // a miss, so CLIPMEND.EMPTYTEXT is answered by its TOVEK. twin. Length counts with the prefix:
    // the 122 letters of key128.substr(6) come to 128 with TOVEK. and find nothing.
    const Lookup cases[] = {
        {L"TOVEK.CLIPMEND.SETDEST.BROWSE", L"Browse..."},
        {L"CLIPMEND.SETDEST.BROWSE", L"Browse..."},
        {L"MSG.TOVEK.CLIPMEND.SETDEST.BROWSE", L"Browse..."},
        {L"msg.TOVEK.CLIPMEND.SETDEST.BROWSE", L"Browse..."},
        {L"MSG.CLIPMEND.SETDEST.BROWSE", L""},
        {L"msg.tovek.CLIPMEND.SETDEST.BROWSE", L""},
        {L"tovek.CLIPMEND.SETDEST.BROWSE", L""},
        {L"tovek.clipmend.msgbox.cancelq", L""},
        {L"TOVEK.CLIPMEND.MSGBOX.CANCELQ", L"Are you sure you want to cancel this operation?"},
        {L"TOVEK.CLIPMEND.MSGBOX.CANCELQ:de", L"M\u00F6chten Sie den Vorgang wirklich abbrechen?"},
        {L"CLIPMEND.MSGBOX.CANCELQ:de", L"M\u00F6chten Sie den Vorgang wirklich abbrechen?"},
        {L"MSG.PLAIN.KEY", L"plain"},
        {L"CLIPMEND.EMPTYTEXT", L"found behind the empty one"},
        {L"UNKNOWN.KEY", L""},
        {L"", L""},
        {key127, L"fits"},
        {key127.substr(6), L"fits"},
        {key128, L""},
        {key128.substr(6), L""},
    };
    for (const Lookup& lookup : cases) {
        SCOPED_TRACE(Narrow(lookup.key));
        const wchar_t* text = catalog.GetText(lookup.key);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::wstring(text), lookup.expected);
    }
}

TEST_F(MessageCatalogTest, LatePassFillsWhatLoadingLeft) {
    // Loading fills %PRODUCTNAME and leaves %PRODUCTABBR to the lookup. It also takes the front of
    // the long name placeholder, so the late pass no longer finds that one whole and the digits
    // stay. Neither pass knows %PRODUCTVERSION.
    const Lookup cases[] = {
        {L"TOVEK.TEST.ABBR", L"Ostrel reports $1"},
        {L"TOVEK.TEST.LONGNAME", L"Quorvial Harvane Clip Mender12345678901234567890"},
        {L"TOVEK.TEST.UNKNOWNPROD", L"%PRODUCTVERSION stays"},
    };
    for (const Lookup& lookup : cases) {
        SCOPED_TRACE(Narrow(lookup.key));
        EXPECT_EQ(std::wstring(catalog.GetText(lookup.key)), lookup.expected);
    }
}

TEST_F(MessageCatalogTest, WriteBackStoresUnderTheKeyAsAskedOnce) {
    const std::size_t loaded = catalog.EntryCount();
    // Found through the TOVEK. entry, but stored under TEST.ABBR as asked, which adds one entry.
    const wchar_t* shortened = catalog.GetText(L"TEST.ABBR");
    EXPECT_STREQ(shortened, L"Ostrel reports $1");
    EXPECT_EQ(catalog.EntryCount(), loaded + 1);
    // Compares pointers, not letters: the second lookup must hand out the stored text itself.
    EXPECT_EQ(catalog.GetText(L"TEST.ABBR"), shortened);

    // The stored entry itself still held the placeholder; its own key now gets the result.
    const wchar_t* full = catalog.GetText(L"TOVEK.TEST.ABBR");
    EXPECT_STREQ(full, L"Ostrel reports $1");
    // Each key has its own stored text. Filling the full key replaces an entry already there, so
    // the count stays at loaded + 1.
    EXPECT_NE(full, shortened);
    EXPECT_EQ(catalog.GetText(L"TOVEK.TEST.ABBR"), full);
    EXPECT_EQ(catalog.EntryCount(), loaded + 1);
}

TEST_F(MessageCatalogTest, UnknownProductPlaceholderDoesNotGrowTheCatalog) {
    const std::size_t loaded = catalog.EntryCount();
    // The late pass leaves this text unchanged, so nothing may be stored; a single write-back
    // under the short key would already make the count loaded + 1.
    for (int i = 0; i < 100; ++i)
        catalog.GetText(L"TEST.UNKNOWNPROD");
    EXPECT_EQ(catalog.EntryCount(), loaded);
}

TEST_F(MessageCatalogTest, WriteBackDoesNotUnescapeASecondTime) {
    // Loading turned the escaped backslash into "\ "; that is now the text, not an escape.
    EXPECT_STREQ(catalog.GetText(L"TOVEK.TEST.ESCAPED"), L"\\ Ostrel");
    EXPECT_STREQ(catalog.GetText(L"TOVEK.TEST.ESCAPED"), L"\\ Ostrel");
}

TEST_F(MessageCatalogTest, TextsHandedOutSurviveAReplacingLoad) {
    // This pointer is read again after its key got a new text, so a load must not free the text it
    // replaces.
    const wchar_t* before = catalog.GetText(L"TOVEK.CLIPMEND.SETDEST.BROWSE");
    catalog.LoadFromBytes(PackCatalog({{"TOVEK.CLIPMEND.SETDEST.BROWSE", "Choose..."}}));
    EXPECT_STREQ(catalog.GetText(L"TOVEK.CLIPMEND.SETDEST.BROWSE"), L"Choose...");
    EXPECT_STREQ(before, L"Browse...");
}

TEST_F(MessageCatalogTest, GetTextWithArgReplacesEveryArgumentToken) {
    struct ArgCase {
        const wchar_t* key;
        const wchar_t* argument;
        const wchar_t* expected;
    };
    const ArgCase cases[] = {
        {L"TOVEK.CLIPMEND.LOG.DELETE", L"/rec/call 7.avi", L"Deleting file /rec/call 7.avi."},
        {L"TOVEK.CLIPMEND.LOG.DELETE", L"/rec/$1 %s %d.avi", L"Deleting file /rec/$1 %s %d.avi."},
        {L"TEST.ABBR", L"x", L"Ostrel reports x"},
        {L"UNKNOWN.KEY", L"x", L""},
    };
    for (const ArgCase& c : cases) {
        HeapText text = catalog.GetTextWithArg(c.key, c.argument);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text.get(), c.expected);
    }
    CMessageCatalog::FreeText(catalog.GetTextWithArg(L"TOVEK.CLIPMEND.LOG.DELETE", L"a").release());
    CMessageCatalog::FreeText(nullptr);
}

// Holds a dialog's controls as a map from id to text. Setting an id that isn't there throws from
// at(), so a caller that skips HasControl fails the test.
class FakeWindow final : public IControlTextSetter {
public:
    std::map<std::uint32_t, std::wstring> controls;

    bool HasControl(std::uint32_t controlId) const override { return controls.contains(controlId); }
    void SetControlText(std::uint32_t controlId, std::wstring_view text) override {
        controls.at(controlId) = text;
    }
};

TEST_F(MessageCatalogTest, SetDialogTextsFillsListedControlsThatResolve) {
    FakeWindow window;
    window.controls = {{0, L"template caption"}, {1001, L"t1"}, {1002, L"t2"}, {1004, L"t4"}};
    // The null key ends the table, not id 0, which the first row uses for the caption. So 1004
    // behind it keeps t4, 1003 is passed over because the window has no such control, and 1002
    // keeps t2 because its key finds nothing.
    const DialogTextEntry table[] = {
        {0, L"TOVEK.CLIPMEND.MSGBOX.CANCELQ"},
        {1001, L"CLIPMEND.SETDEST.BROWSE"},
        {1002, L"UNKNOWN.KEY"},
        {1003, L"TOVEK.CLIPMEND.SETDEST.BROWSE"},
        {0, nullptr},
        {1004, L"TOVEK.CLIPMEND.SETDEST.BROWSE"},
    };
    catalog.SetDialogTexts(window, table);
    const std::map<std::uint32_t, std::wstring> expected = {
        {0, L"Are you sure you want to cancel this operation?"},
        {1001, L"Browse..."},
        {1002, L"t2"},
        {1004, L"t4"},
    };
    EXPECT_EQ(window.controls, expected);
    catalog.SetDialogTexts(window, nullptr);
    EXPECT_EQ(window.controls, expected);
}

TEST(MessageCatalog, UndecodableResourceLeavesTheCatalogEmpty) {
    std::vector<unsigned char> resource = PackCatalog({{"TOVEK.A", "text"}});
    resource.pop_back();
    CMessageCatalog catalog(L"en");
    catalog.LoadFromBytes(resource);
    EXPECT_EQ(catalog.EntryCount(), 0u);
    EXPECT_STREQ(catalog.GetText(L"TOVEK.A"), L"");
    HeapText withArg = catalog.GetTextWithArg(L"TOVEK.A", L"x");
    ASSERT_NE(withArg, nullptr);
    EXPECT_STREQ(withArg.get(), L"");
}

TEST_F(MessageCatalogTest, LookupsFromSeveralThreadsAgree) {
    const Lookup cases[] = {
        {L"TOVEK.TEST.ABBR", L"Ostrel reports $1"},
        {L"TEST.ABBR", L"Ostrel reports $1"},
        {L"MSG.TOVEK.TEST.ABBR", L"Ostrel reports $1"},
        {L"CLIPMEND.SETDEST.BROWSE", L"Browse..."},
    };
    std::vector<std::thread> threads;
    std::array<int, 4> mismatches{};
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        // t is captured by value because the loop moves on while the thread runs. Each thread
        // counts in its own element, so no lock is needed, and the counts are read after the
        // joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                for (const Lookup& lookup : cases) {
                    if (catalog.GetText(lookup.key) != lookup.expected)
                        ++mismatches[t];
                    HeapText withArg = catalog.GetTextWithArg(lookup.key, L"arg");
                    if (withArg == nullptr || std::wstring(withArg.get()).empty())
                        ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, (std::array<int, 4>{}));
}

} // namespace
