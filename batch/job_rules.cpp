#include "batch/job_rules.h"

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "text/format_text.h"
#include "text/message_catalog.h"
#include "batch/message_keys.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <utility>

std::wstring DirectoryOf(const std::wstring& path) {
    const std::size_t last = path.rfind(PathSeparator);
    if (last == std::wstring::npos)
        return std::wstring();
    // The root folder is a folder like any other, named by its separator.
    return last == 0 ? path.substr(0, 1) : path.substr(0, last);
}

bool IsRecordingName(std::wstring_view name) {
    constexpr std::wstring_view Suffix = L".avi";
    if (name.size() < Suffix.size())
        return false;
    const std::wstring_view end = name.substr(name.size() - Suffix.size());
    return std::equal(end.begin(), end.end(), Suffix.begin(), [](wchar_t a, wchar_t b) {
        return std::towlower(static_cast<std::wint_t>(a)) == static_cast<std::wint_t>(b);
    });
}

std::vector<std::wstring> RecordingsInFolder(const std::wstring& folder) {
    std::vector<std::pair<std::wstring, std::wstring>> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(platform::PathFromWide(folder), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::wstring name = platform::WideFromPath(entries->path().filename());
        std::error_code typeError;
        // Hidden files are left out, as a file manager leaves them out of its view.
        if (name.empty() || name.front() == L'.' || !IsRecordingName(name) ||
            !entries->is_regular_file(typeError))
            continue;
        std::wstring key = name;
        std::transform(key.begin(), key.end(), key.begin(), [](wchar_t c) {
            return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
        });
        found.emplace_back(std::move(key), platform::WideFromPath(entries->path()));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::wstring> recordings;
    recordings.reserve(found.size());
    for (auto& entry : found)
        recordings.push_back(std::move(entry.second));
    return recordings;
}

bool TakeFileSelection(CClipMendJob& job, const std::vector<std::wstring>& paths,
                       bool deleteSourcesChoice) {
    if (paths.empty())
        return false;
    job.files.clear();
    bool oneFolder = true;
    const std::wstring reference = DirectoryOf(paths.front());
    for (const std::wstring& path : paths) {
        job.files.emplace(path, 0);
        oneFolder = oneFolder && DirectoryOf(path) == reference;
    }
    if (oneFolder && job.destinationDir.empty())
        job.destinationDir = reference;
    job.deleteSources = deleteSourcesChoice;
    return true;
}

DestinationCheck CheckDestination(std::wstring& text) {
    if (text.empty())
        return DestinationCheck::Empty;
    // A lone separator is the root folder, and stays.
    while (text.size() > 1 && text.back() == PathSeparator)
        text.pop_back();
    if (!text.empty() && platform::IsExistingDirectory(platform::PathFromWide(text)))
        return DestinationCheck::Accepted;
    return DestinationCheck::Invalid;
}

const wchar_t* DestinationMessageKey(DestinationCheck check) noexcept {
    switch (check) {
    case DestinationCheck::Empty:
        return message_key::NoDestinationDir;
    case DestinationCheck::Invalid:
        return message_key::InvalidDestinationDir;
    case DestinationCheck::Accepted:
        break;
    }
    return nullptr;
}

void MeasureSourceSizes(CClipMendJob& job) {
    job.totalSize = 0;
    for (auto& [path, size] : job.files) {
        if (const auto found = platform::FindFileSize(platform::PathFromWide(path))) {
            size = *found;
            job.totalSize += *found;
        }
    }
}

std::wstring FormatSize(std::uint64_t bytes) {
    const bool small = bytes < 1024;
    const std::wstring digits = std::to_wstring(small ? bytes : bytes / 1024);
    std::wstring grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            grouped += L',';
        grouped += digits[i];
    }
    return grouped + (small ? L" Bytes" : L" KBytes");
}

std::wstring ReviewSummaryLine(const CClipMendJob& job, CMessageCatalog& catalog) {
    const HeapText line =
        FormatText(catalog.GetText(message_key::ReviewSummary),
                   static_cast<std::int32_t>(job.files.size()), FormatSize(job.totalSize));
    return line ? std::wstring(line.get()) : std::wstring();
}
