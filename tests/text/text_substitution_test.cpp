/*
 * Checks the text replacements on their own, without a catalog. Tables of input and expected text
 * run through the load pass and the late pass by way of a shared helper that takes the pass as a
 * function pointer. Argument and token replacement are called directly, with the stress on text
 * just inserted not being scanned again.
 */
#include "text/product_version.h"
#include "text/text_substitution.h"

#include <gtest/gtest.h>
#include <span>

namespace {

struct PassCase {
    std::wstring input;
    std::wstring expected;
};

std::string Trace(const std::wstring& text) {
    std::string ascii;
    for (const wchar_t c : text)
        ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return ascii;
}

void ExpectEachPass(std::span<const PassCase> cases, std::wstring (*pass)(std::wstring_view)) {
    for (const PassCase& c : cases) {
        SCOPED_TRACE(Trace(c.input));
        EXPECT_EQ(pass(c.input), c.expected);
    }
}

TEST(LoadSubstitution, AppliesItsFiveReplacementsInOrder) {
    // Order matters for the $e ending: in the eighth case the two escaped line breaks must become
    // real ones first, or the ending of two line breaks and $e would not match. With two
    // backslashes before a space or an n, the second one forms the escape and the first stays.
    const PassCase cases[] = {
        {L"%PRODUCTNAME has repaired the selected files.",
         L"Quorvial Harvane Clip Mender has repaired the selected files."},
        {L"%PRODUCTNAME12345678901234567890", L"Quorvial Harvane Clip Mender12345678901234567890"},
        {L"Quorvial Harvane Clip Mender <br/> %VERSION_TEXT",
         L"Quorvial Harvane Clip Mender <br/> " CM_PRODUCT_VERSION_W},
        {L"a\\ b", L"a b"},
        {L"line\\nnext", L"line\nnext"},
        {L"File $1 already exists.\n\nDo you want to overwrite it?",
         L"File $1 already exists.\n\nDo you want to overwrite it?"},
        {L"End.\n\n$e", L"End."},
        {L"End.\\n\\n$e", L"End."},
        {L"a\\\\ b", L"a\\ b"},
        {L"\\\\n", L"\\\n"},
        {L"%PRODUCTABBR and $1 and %d stay", L"%PRODUCTABBR and $1 and %d stay"},
        {L"", L""},
    };
    ExpectEachPass(cases, ApplyLoadSubstitution);
}

TEST(LateSubstitution, ReplacesTheProductPlaceholders) {
    // Here the long placeholder is still whole, so it goes digits and all; replacing %PRODUCTNAME
    // first would leave the digits behind. Version text and escapes belong to the load pass and
    // stay.
    const PassCase cases[] = {
        {L"%PRODUCTNAME12345678901234567890!", L"Quorvial Harvane Clip Mender!"},
        {L"%PRODUCTNAME and %PRODUCTNAME",
         L"Quorvial Harvane Clip Mender and Quorvial Harvane Clip Mender"},
        {L"by %PRODUCTABBR", L"by Ostrel"},
        {L"%VERSION_TEXT \\n stays", L"%VERSION_TEXT \\n stays"},
        {L"%PROD", L"%PROD"},
    };
    ExpectEachPass(cases, ApplyLateSubstitution);
}

struct ArgumentCase {
    std::wstring text;
    std::wstring argument;
    std::wstring expected;
};

TEST(ArgumentSubstitution, ReplacesEveryTokenAndNeverRescansTheArgument) {
    // $10 is no token of its own: its $1 is replaced and the 0 stays, giving x0. In the third case
    // both inserted $1 stay as they are.
    const ArgumentCase cases[] = {
        {L"Deleting file $1.", L"/rec/$1.avi", L"Deleting file /rec/$1.avi."},
        {L"$1 and $1", L"x", L"x and x"},
        {L"$1$1", L"$1", L"$1$1"},
        {L"Deleted: $1", L"", L"Deleted: "},
        {L"$2 and $10", L"x", L"$2 and x0"},
        {L"no token", L"x", L"no token"},
        {L"File $1 exists.", L"/rec/100% %s %d $e.avi", L"File /rec/100% %s %d $e.avi exists."},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(Trace(c.text + L" | " + c.argument));
        const HeapText result = ReplaceArgument(c.text, L"$1", c.argument);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(std::wstring(result.get()), c.expected);
    }
}

TEST(ReplaceToken, ScanResumesBehindTheInsertion) {
    // The first two letters become one a and the scan goes on at the third, giving aa; scanning
    // the result again would shrink it to a single a.
    EXPECT_EQ(ReplaceToken(L"aaa", L"aa", L"a"), L"aa");
    EXPECT_EQ(ReplaceToken(L"abab", L"ab", L"abab"), L"abababab");
    EXPECT_EQ(ReplaceToken(L"text", L"", L"x"), L"text");
}

} // namespace
