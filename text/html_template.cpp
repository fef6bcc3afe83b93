/*
 * Turns embedded HTML templates into finished page text. LoadHtmlResource finds and decodes a
 * template, ApplyPageTemplate fills in its tokens and chooses between its conditional sections,
 * and ExpandKeyPlaceholders puts catalog texts in place of keys written between two '&'. What
 * depends on the running program is gathered beforehand in PageTemplateFacts, so a page can also
 * be built from facts the caller states. Names and addresses in those facts are already escaped
 * for HTML and are inserted as they are. The shorter overloads supply the process-wide catalog and
 * the facts of the running process.
 */
#include "text/html_template.h"

#include "platform/path_text.h"
#include "platform/running_process.h"
#include "text/embedded_resource.h"
#include "text/message_catalog.h"
#include "text/process_catalog.h"
#include "text/product_constants.h"
#include "text/qt_string.h"
#include "text/text_substitution.h"

#include <QDir>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <new>
#include <span>
#include <system_error>

namespace {

// Each pair brackets a stretch of a template. The documents pairs are opposites, as are the last
// two pairs: ApplyPageTemplate keeps the text of one and takes out that of the other.
constexpr std::wstring_view kRunningSectionBegin = L"<!--ZYISRUNNING//-->";
constexpr std::wstring_view kRunningSectionEnd = L"<!--ENDZYISRUNNING//-->";
constexpr std::wstring_view kDocsFoundBegin = L"<!--DOCSFOUND//-->";
constexpr std::wstring_view kDocsFoundEnd = L"<!--ENDDOCSFOUND//-->";
constexpr std::wstring_view kDocsNotFoundBegin = L"<!--DOCSNOTFOUND//-->";
constexpr std::wstring_view kDocsNotFoundEnd = L"<!--ENDDOCSNOTFOUND//-->";
constexpr std::wstring_view kLegacyOrAdminBegin = L"<!--IFWIN9XORADMIN//-->";
constexpr std::wstring_view kLegacyOrAdminEnd = L"<!--ENDIFWIN9XORADMIN//-->";
constexpr std::wstring_view kNeitherBegin = L"<!--IFNOTWIN9XORADMIN//-->";
constexpr std::wstring_view kNeitherEnd = L"<!--ENDIFNOTWIN9XORADMIN//-->";

// The name that templates write where the running executable's file name belongs.
constexpr std::wstring_view kExecutableNamePlaceholder = L"Ostrelert.exe";

// The folder or file directly inside folder whose name equals name regardless of case.
QString FindEntryIgnoringCase(const QString& folder, const QString& name, QDir::Filters kind) {
    const QDir dir(folder);
    // The exact spelling wins; the folder is listed only when that fails, and then the first entry
    // that differs only in case is taken. An empty result means there is no match.
    if (dir.exists(name))
        return dir.filePath(name);
    for (const QString& entry : dir.entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

struct CharacterReplacement {
    wchar_t character;
    std::wstring_view replacement;
};

// Characters that would end an attribute value or start markup or a character reference,
// so that a file name cannot change the page's structure.
constexpr CharacterReplacement kHtmlReferences[] = {
    {L'&', L"&amp;"}, {L'<', L"&lt;"}, {L'>', L"&gt;"}, {L'"', L"&quot;"}, {L'\'', L"&#39;"},
};

// Characters that a URL reads as an escape, a query or a fragment.
constexpr CharacterReplacement kUrlEscapes[] = {
    {L'%', L"%25"},
    {L'#', L"%23"},
    {L'?', L"%3F"},
};

// Goes over the text once and never looks at what it has inserted, so the '%' of an escape is not
// escaped again: "50%#" becomes "50%25%23" with the URL table.
std::wstring ReplaceCharacters(std::wstring_view text,
                               std::span<const CharacterReplacement> replacements) {
    std::wstring result;
    result.reserve(text.size());
    for (const wchar_t c : text) {
        const auto found = std::find_if(
            replacements.begin(), replacements.end(),
            [c](const CharacterReplacement& replacement) { return replacement.character == c; });
        if (found != replacements.end())
            result += found->replacement;
        else
            result += c;
    }
    return result;
}

std::wstring EscapeForHtml(std::wstring_view text) {
    return ReplaceCharacters(text, kHtmlReferences);
}

// "file://" and the path, so that the address names exactly this file, ready for a page.
std::wstring FileAddress(const std::filesystem::path& path) {
    return EscapeForHtml(L"file://" + ReplaceCharacters(platform::WideFromPath(path), kUrlEscapes));
}

bool IsExistingFile(const std::filesystem::path& path) {
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as no
    // file.
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::optional<std::vector<unsigned char>> ReadNamedResource(std::wstring_view type,
                                                            std::wstring_view name) {
    if (type.empty() || name.empty())
        return std::nullopt;
    // The type is a folder at the root of the resources and the name a file in it, both matched
    // regardless of case.
    const QString folder = FindEntryIgnoringCase(QStringLiteral(":/"), ToQString(type), QDir::Dirs);
    if (folder.isEmpty())
        return std::nullopt;
    const QString filePath = FindEntryIgnoringCase(folder, ToQString(name), QDir::Files);
    if (filePath.isEmpty())
        return std::nullopt;
    return ReadEmbeddedResource(filePath.toStdString());
}

std::wstring LoadHtmlResource(std::wstring_view name) {
    const std::optional<std::vector<unsigned char>> bytes =
        ReadNamedResource(kHtmlResourceType, name);
    // A missing resource and an empty one look the same to the caller: an empty text.
    if (!bytes || bytes->empty())
        return {};
    // The system's code page is the locale's encoding, UTF-8 on any current Linux.
    QStringDecoder decode(QStringConverter::System);
    const QString text =
        decode(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())));
    return text.toStdWString();
}

HeapText ExpandKeyPlaceholders(std::wstring_view text) noexcept {
    return ExpandKeyPlaceholders(TheMessageCatalog(), text);
}

// Replaces each key between two '&' with its catalog text and leaves character references alone.
// The scan moves through the original text only, so a '&' inside an inserted catalog text is not
// taken for another key. Null when memory runs out.
HeapText ExpandKeyPlaceholders(CMessageCatalog& catalog, std::wstring_view text) noexcept {
    try {
        std::wstring expanded;
        expanded.reserve(text.size());
        std::size_t position = 0;
        for (;;) {
            const std::size_t first = text.find(L'&', position);
            const std::size_t second =
                first == std::wstring_view::npos ? first : text.find(L'&', first + 1);
            // Without a second '&' no key can be complete, so the rest is copied as it stands,
            // including a lone "&amp;".
            if (second == std::wstring_view::npos) {
                expanded.append(text.substr(position));
                break;
            }
            const std::size_t semicolon = text.find(L';', first + 1);
            // A semicolon before the next '&' marks a character reference. In "&lt;&KEY&" the
            // semicolon is at 3 and the second '&' at 4, so "&lt;" is copied and the scan goes on
            // at 4, where KEY is found. When there is no semicolon, npos is larger than any
            // position and the key is looked up.
            if (semicolon < second) {
                expanded.append(text.substr(position, semicolon + 1 - position));
                position = semicolon + 1;
                continue;
            }
            expanded.append(text.substr(position, first - position));
            expanded.append(catalog.GetText(text.substr(first + 1, second - first - 1)));
            position = second + 1;
        }
        return MakeHeapText(expanded);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PageTemplateFacts
DeterminePageTemplateFacts(const std::optional<std::filesystem::path>& executablePath,
                           bool runningWithRootRights) {
    PageTemplateFacts facts;
    // Set before the early return, because the rights are known even when the executable's path is
    // not.
    facts.administrator = runningWithRootRights;
    // Without a file name there is also no folder to search, so the name stays unset and
    // ApplyPageTemplate uses its default.
    if (!executablePath || !executablePath->has_filename())
        return facts;
    facts.executableName = EscapeForHtml(platform::WideFromPath(executablePath->filename()));
    const std::filesystem::path folder = executablePath->parent_path();
    const std::filesystem::path fullDocumentation = folder / kFullDocumentationFile;
    const std::filesystem::path gettingStarted = folder / kGettingStartedFile;
    // Both documents must be there: the page has one section for both links, and a single file
    // counts as not found.
    if (IsExistingFile(fullDocumentation) && IsExistingFile(gettingStarted)) {
        facts.documentsFound = true;
        facts.fullDocumentationAddress = FileAddress(fullDocumentation);
        facts.gettingStartedAddress = FileAddress(gettingStarted);
    }
    return facts;
}

PageTemplateFacts DeterminePageTemplateFacts() {
    return DeterminePageTemplateFacts(RunningExecutablePath(), IsRunningWithRootRights());
}

std::wstring ApplyPageTemplate(std::wstring_view text, std::wstring_view defaultExecutableName) {
    return ApplyPageTemplate(text, defaultExecutableName, DeterminePageTemplateFacts());
}

std::wstring ApplyPageTemplate(std::wstring_view text, std::wstring_view defaultExecutableName,
                               const PageTemplateFacts& facts) {
    std::wstring buildText(kBuildDateText);
    buildText += L' ';
    buildText += kBuildTimeText;

    // Each step works on the result of the one before, so a text inserted here is seen by the
    // later replacements and must not contain one of their tokens.
    std::wstring page = ReplaceToken(text, L"<!BUILD!>", buildText);
    page = ReplaceToken(page, L"<!VERSION!>", kProductVersionText);
    page = ReplaceToken(page, L"<!PRODUCT!>", kProductDisplayName);
    page = ReplaceToken(page, L"&PRODUCTNAME&", kProductDisplayName);
    page = ReplaceToken(page, L"%PRODUCTNAME", kProductDisplayName);
    page = ReplaceToken(page, L"<!COPYRIGHT!>", kProductCopyrightLine);
    page = ReplaceToken(page, L"&COPYRIGHT&", kProductCopyrightLine);
    page = ReplaceToken(page, L"<?zytmpl?>", L"");
    // This section goes whatever the facts say.
    page = RemoveSections(page, kRunningSectionBegin, kRunningSectionEnd);

    // For the case that applies, only the markers are replaced and the text between them stays;
    // the addresses are needed in this branch alone.
    if (facts.documentsFound) {
        page = ReplaceToken(page, kDocsFoundBegin, L"");
        page = ReplaceToken(page, kDocsFoundEnd, L"");
        page = ReplaceToken(page, L"<!GSDOCURL!>", facts.gettingStartedAddress);
        page = ReplaceToken(page, L"<!FULLDOCURL!>", facts.fullDocumentationAddress);
        page = RemoveSections(page, kDocsNotFoundBegin, kDocsNotFoundEnd);
    } else {
        page = RemoveSections(page, kDocsFoundBegin, kDocsFoundEnd);
        page = ReplaceToken(page, kDocsNotFoundBegin, L"");
        page = ReplaceToken(page, kDocsNotFoundEnd, L"");
    }

    // Either fact is enough for the first section; the other one is for pages where neither holds.
    if (facts.legacySystem || facts.administrator) {
        page = RemoveSections(page, kNeitherBegin, kNeitherEnd);
        page = ReplaceToken(page, kLegacyOrAdminBegin, L"");
        page = ReplaceToken(page, kLegacyOrAdminEnd, L"");
    } else {
        page = RemoveSections(page, kLegacyOrAdminBegin, kLegacyOrAdminEnd);
        page = ReplaceToken(page, kNeitherBegin, L"");
        page = ReplaceToken(page, kNeitherEnd, L"");
    }

    // The default comes in as plain text and is escaped here, whereas the name in the facts was
    // escaped when it was determined; escaping that again would turn "&amp;" into "&amp;amp;".
    const std::wstring defaultName = EscapeForHtml(defaultExecutableName);
    return ReplaceToken(page, kExecutableNamePlaceholder,
                        facts.executableName ? *facts.executableName : defaultName);
}

std::wstring RemoveSections(std::wstring_view text, std::wstring_view beginMarker,
                            std::wstring_view endMarker) {
    std::wstring result(text);
    for (;;) {
        const std::size_t begin = result.find(beginMarker);
        if (begin == std::wstring::npos)
            break;
        // The search starts at the begin marker, so an end marker standing earlier is ignored. A
        // section that is never closed stays in the text, and the loop ends there. Otherwise each
        // round takes out one begin marker, so the loop comes to an end.
        const std::size_t end = result.find(endMarker, begin);
        if (end == std::wstring::npos)
            break;
        result.erase(begin, end - begin);
    }
    return result;
}
