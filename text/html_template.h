#pragma once

#include "text/heap_text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CMessageCatalog;

// The welcome page's template and the executable name that its image addresses carry.
inline constexpr std::wstring_view WelcomeTemplateName = L"CLIPMENDSTART.HTM";
inline constexpr std::wstring_view DefaultExecutableName = L"ClipMender.exe";

// The folder of the program's embedded resources that holds templates and their images.
inline constexpr std::wstring_view HtmlResourceType = L"HTML";

// The copyright line that "<!COPYRIGHT!>" and "&COPYRIGHT&" stand for.
inline constexpr std::wstring_view ProductCopyrightLine =
    L"Copyright \u00A9 2026 Quorvial Harvane. All rights reserved.";

// What "<!BUILD!>" stands for: fixed, so that two builds of one version show one page.
inline constexpr std::wstring_view BuildDateText = L"Oct 13 2016";
inline constexpr std::wstring_view BuildTimeText = L"13:38:37";

// The manuals the template pass looks for beside the executable.
inline constexpr std::wstring_view FullDocumentationFile =
    L"Quorvial Harvane Clip Mender_manual.pdf";
inline constexpr std::wstring_view GettingStartedFile =
    L"Quorvial Harvane Clip Mender_gettingstarted.pdf";

// The bytes of the embedded resource of a type (a folder of the Qt resources, such as
// "HTML") and a name; both are matched without regard to letter case. nullopt when the
// program carries no such resource.
std::optional<std::vector<unsigned char>> ReadNamedResource(std::wstring_view type,
                                                            std::wstring_view name);

// A template of the HTML resources, read as text of the system's code page; the empty text
// when the resource is missing or empty.
std::wstring LoadHtmlResource(std::wstring_view name);

// Replaces every "&KEY&" by the key's catalog text, inserted unescaped so that texts may
// carry markup; a key that does not resolve leaves nothing. An ampersand followed by a
// semicolon before the next ampersand starts a character reference and stays. Null only
// when memory runs out.
HeapText ExpandKeyPlaceholders(std::wstring_view text) noexcept;
HeapText ExpandKeyPlaceholders(CMessageCatalog& catalog, std::wstring_view text) noexcept;

// The facts about the machine and the program that the template pass decides by.
struct PageTemplateFacts {
    // The page sections for old systems never apply here; kept so the pass reads as one
    // rule.
    bool legacySystem = false;
    bool administrator = false;
    bool documentsFound = false;
    // "file://" addresses of the two manuals, ready to be placed into HTML.
    std::wstring gettingStartedAddress;
    std::wstring fullDocumentationAddress;
    // The running executable's file name, ready to be placed into HTML; nullopt when its
    // path is unknown.
    std::optional<std::wstring> executableName;
};

// The facts for a program started from executablePath (nullopt: path unknown), run with
// or without root rights.
PageTemplateFacts
DeterminePageTemplateFacts(const std::optional<std::filesystem::path>& executablePath,
                           bool runningWithRootRights);

// The facts for this process.
PageTemplateFacts DeterminePageTemplateFacts();

// Replaces the page tags and keeps or drops the conditional sections.
std::wstring ApplyPageTemplate(std::wstring_view text, std::wstring_view defaultExecutableName);
std::wstring ApplyPageTemplate(std::wstring_view text, std::wstring_view defaultExecutableName,
                               const PageTemplateFacts& facts);

// Cuts every section from a begin marker up to, not including, the first end marker at or
// after it. The end marker stays; it is an HTML comment and shows nothing.
std::wstring RemoveSections(std::wstring_view text, std::wstring_view beginMarker,
                            std::wstring_view endMarker);
