#pragma once

#include "batch/clip_mend_job.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMessageCatalog;

// The rules by which the wizard's pages (and the command line) fill the job.

// The folder of a path: the text before its last separator.
std::wstring DirectoryOf(const std::wstring& path);

// Whether a file name is that of a recording: it ends in ".avi", in any letter case, as
// recordings copied from other systems often end in ".AVI".
bool IsRecordingName(std::wstring_view name);

// The recordings a folder given for the list stands for: its own visible files with a
// recording's name, not those of folders inside it (a folder tree could hold thousands),
// as full paths in the order of their names without regard to case. Nothing for a folder
// that cannot be read.
std::vector<std::wstring> RecordingsInFolder(const std::wstring& folder);

// Rebuilds job.files from the chosen paths (sizes 0), offers their common folder as the
// destination while none is set, and takes the deletion choice. False for an empty list.
bool TakeFileSelection(CClipMendJob& job, const std::vector<std::wstring>& paths,
                       bool deleteSourcesChoice);

enum class DestinationCheck { Accepted, Empty, Invalid };

// Strips trailing separators from `text` and checks that it names an existing directory.
DestinationCheck CheckDestination(std::wstring& text);
// The message that refuses a destination; null for an accepted one.
const wchar_t* DestinationMessageKey(DestinationCheck check) noexcept;

// Measures every source that can be found and sets job.totalSize; a source that cannot
// be found keeps its size and adds nothing.
void MeasureSourceSizes(CClipMendJob& job);

// "1,023 Bytes", "1 KBytes", "4,882 KBytes".
std::wstring FormatSize(std::uint64_t bytes);

// "Selected 2 file(s), cumulative size: 4 KBytes", from the catalog's format.
std::wstring ReviewSummaryLine(const CClipMendJob& job, CMessageCatalog& catalog);
