#include "batch/repair_run.h"

#include "batch/message_keys.h"
#include "engine/clip_mender.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/path_text.h"
#include "platform/system_error_text.h"
#include "text/format_text.h"
#include "text/message_catalog.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

std::wstring BuildOutputPath(const std::wstring& destinationDir, const std::wstring& sourcePath) {
    const std::size_t slash = sourcePath.rfind(PathSeparator);
    std::wstring name = slash == std::wstring::npos ? sourcePath : sourcePath.substr(slash + 1);
    if (const std::size_t dot = name.rfind(L'.'); dot != std::wstring::npos)
        name.erase(dot);
    // The root folder already ends in its separator.
    const bool separated = !destinationDir.empty() && destinationDir.back() == PathSeparator;
    return destinationDir + (separated ? L"" : std::wstring(1, PathSeparator)) + name +
           L"_fixed.avi";
}

int OverallPosition(std::uint64_t processedSize, std::uint64_t currentFileSize, double percent,
                    std::uint64_t totalSize) noexcept {
    if (totalSize == 0)
        return 0;
    const double done =
        static_cast<double>(processedSize) + static_cast<double>(currentFileSize) * percent / 100.0;
    return static_cast<int>(done / static_cast<double>(totalSize) * IRepairRunView::ProgressRange);
}

CRepairRun::CRepairRun(CClipMendJob& runJob, IRepairRunView& runView, CMessageCatalog& texts)
    : job(runJob), view(runView), catalog(texts) {}

void CRepairRun::RunRepairs() {
    ShowOverall(0.0);
    ShowFile(0);
    outcomes.clear();
    NoteSources();
    for (const auto& [source, size] : job.files) {
        currentFileSize = size;
        const std::size_t logged = job.log.size();
        try {
            RepairOne(source);
        } catch (const std::exception& failure) {
            // Whatever goes wrong with one file, the run goes on with the next and the
            // log says which file it was.
            if (job.log.size() == logged)
                AppendLogLine(source);
            const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
            const std::uint32_t code = outOfMemory ? platform::error_code::NotEnoughMemory
                                                   : platform::error_code::InternalError;
            AppendFormatted(message_key::ErrorRepair, code);
            if (!outcomes.empty() && outcomes.back().source == source)
                outcomes.pop_back();
            RecordOutcome({source, std::nullopt, code, std::nullopt});
            job.hadErrors = true;
            processedSize += currentFileSize;
        }
        if (cancelled)
            break;
    }
    AppendCatalogText(message_key::Finished);
    view.RunFinished();
}

void CRepairRun::NoteSources() {
    sourceFiles.clear();
    for (const auto& entry : job.files) {
        if (const auto file = platform::SnapshotOf(platform::PathFromWide(entry.first)))
            sourceFiles.push_back(*file);
    }
}

void CRepairRun::RepairOne(const std::wstring& source) {
    const std::wstring output = BuildOutputPath(job.destinationDir, source);
    const std::optional<SkipReason> reason = ReasonToSkip(output);
    if (cancelled) {
        // Cancelled at the overwrite question: the output stays as it was, and the log
        // reads as for an output that was kept.
        AppendCatalogText(message_key::FileCancelled);
        AppendLogLine(std::wstring());
        RecordOutcome({source, RepairResult::Cancelled, 0, std::nullopt});
        return;
    }
    if (reason) {
        job.hadErrors = true;
        view.SourceSkipped(source, output, *reason);
        AppendCatalogText(message_key::FileCancelled);
        AppendLogLine(std::wstring());
        RecordOutcome({source, std::nullopt, 0, reason});
        return;
    }
    view.SetCurrentFile(source);
    ShowOverall(0.0);
    AppendLogLine(source);

    std::uint32_t systemError = 0;
    RepairReport report;
    RepairResult result = RepairFile(platform::PathFromWide(source), platform::PathFromWide(output),
                                     systemError, this, &report);
    // A source goes only once its repaired copy is safely on disk; a copy that cannot
    // be made safe is a copy that could not be saved.
    if (result == RepairResult::Repaired && job.deleteSources && !job.hadErrors &&
        !platform::FlushToStableStorage(platform::PathFromWide(output))) {
        result = RepairResult::ErrorSave;
        systemError = platform::GetLastError();
    }
    LogResult(result, systemError);
    if (result == RepairResult::Repaired)
        LogRecovery(report);
    RecordOutcome({source, result, systemError, std::nullopt});
    if (result == RepairResult::Cancelled) {
        cancelled = true;
        return;
    }
    if (result == RepairResult::Repaired)
        writtenOutputs.insert(output);
    else
        job.hadErrors = true;
    processedSize += currentFileSize;
    if (job.hadErrors || !job.deleteSources)
        return;
    if (const wchar_t* keep = ReasonToKeep(source, report)) {
        // Not an error of the repair, but the user chose to lose the source and must
        // learn why it is still there; nothing later in the run goes either.
        AppendTextWithArg(keep, source);
        job.hadErrors = true;
        return;
    }
    DeleteSource(source);
}

std::optional<SkipReason> CRepairRun::ReasonToSkip(const std::wstring& outputPath) {
    // Two sources of the same name in one batch: the second must not destroy the first
    // one's repaired copy, whose source may already be deleted.
    if (writtenOutputs.count(outputPath) != 0)
        return SkipReason::OutputWrittenEarlier;
    // Nor may a repair replace a recording that waits for its own turn, whatever the
    // overwrite choice.
    if (NamesASource(outputPath))
        return SkipReason::OutputIsASource;
    if (!job.askBeforeOverwrite || !platform::PathEntryExists(platform::PathFromWide(outputPath)))
        return std::nullopt;
    const HeapText question = catalog.GetTextWithArg(message_key::FileExists, outputPath);
    // Without the question's text nothing can be asked, and the output is written.
    if (!question)
        return std::nullopt;
    const std::optional<bool> replace = AskToReplace(question.get());
    if (!replace) {
        cancelled = true;
        return std::nullopt;
    }
    return *replace ? std::nullopt : std::optional(SkipReason::OutputNotReplaced);
}

std::optional<bool> CRepairRun::AskToReplace(const wchar_t* question) {
    for (;;) {
        const bool replace = view.AskOverwrite(question);
        if (!view.OverwriteQuestionInterrupted())
            return replace;
        // The Cancel that ended the question is confirmed as at any poll; when the user
        // goes on, the question still wants its answer.
        if (IsCancelRequested())
            return std::nullopt;
    }
}

void CRepairRun::RecordOutcome(FileOutcome outcome) {
    outcomes.push_back(std::move(outcome));
    view.SourceDone();
}

bool CRepairRun::NamesASource(const std::wstring& outputPath) const {
    if (job.files.count(outputPath) != 0)
        return true;
    const auto output = platform::SnapshotOf(platform::PathFromWide(outputPath));
    return output && std::any_of(sourceFiles.begin(), sourceFiles.end(),
                                 [&output](const platform::FileSnapshot& source) {
                                     return source.SameFileAs(*output);
                                 });
}

const wchar_t* CRepairRun::ReasonToKeep(const std::wstring& sourcePath,
                                        const RepairReport& report) const {
    if (report.framesKept == 0)
        return message_key::KeptNoFrames;
    // Frames lost to damage are frames the source still holds, in some form, and so may
    // be the damaged stretches whose frames nothing counts.
    if (report.recoverableDataDropped || report.framesLost != 0 || report.stretchesPassed != 0)
        return message_key::KeptDataLeft;
    // Anything that wrote to the source since the repair opened it (a recorder still
    // appending, a program rewriting it) left data the repaired copy does not hold. A
    // source that is gone is left to the deletion, which reports it.
    const auto now = platform::SnapshotOf(platform::PathFromWide(sourcePath));
    if (now && *now != report.source)
        return message_key::KeptChanged;
    return nullptr;
}

void CRepairRun::LogResult(RepairResult result, std::uint32_t systemError) {
    switch (result) {
    case RepairResult::Repaired:
        break;
    case RepairResult::InputSeemsIntact:
        AppendCatalogText(message_key::InputSeemsIntact);
        break;
    case RepairResult::Cancelled:
        AppendCatalogText(message_key::FileCancelled);
        break;
    case RepairResult::InvalidFormat:
        AppendCatalogText(message_key::InvalidFormat);
        break;
    case RepairResult::ErrorRead:
        // A file that ends early is a damaged file to the user, not a failing disk.
        if (systemError == platform::error_code::HandleEof)
            AppendCatalogText(message_key::InvalidFormat);
        else
            AppendFormatted(message_key::ErrorRead, systemError);
        break;
    case RepairResult::ErrorSave:
        AppendFormatted(message_key::ErrorSave, systemError);
        break;
    }
}

// Frames are counted where an index chunk or the walk saw them; damage that nothing
// accounts for is told by its stretches and bytes, and data dropped behind damage is said.
void CRepairRun::LogRecovery(const RepairReport& report) {
    const auto count = [](std::uint64_t n) {
        return static_cast<std::int32_t>(
            std::min<std::uint64_t>(n, std::numeric_limits<std::int32_t>::max()));
    };
    if (report.pastDamage) {
        HeapText text;
        if (report.stretchesPassed != 0)
            text = FormatText(catalog.GetText(message_key::RecoveredPassingDamage),
                              count(report.framesRecovered), count(report.framesLost),
                              count(report.stretchesPassed),
                              std::to_wstring(report.bytesPassed).c_str());
        else if (report.framesLost == 0)
            text =
                FormatText(catalog.GetText(message_key::Recovered), count(report.framesRecovered));
        else
            text = FormatText(catalog.GetText(message_key::RecoveredWithLoss),
                              count(report.framesRecovered), count(report.framesLost));
        if (text)
            AppendLogLine(text.get());
    }
    if (report.recoverableDataDropped)
        AppendCatalogText(message_key::DataDropped);
}

void CRepairRun::DeleteSource(const std::wstring& sourcePath) {
    AppendTextWithArg(message_key::Delete, sourcePath);
    if (platform::DeleteFile(platform::PathFromWide(sourcePath))) {
        AppendTextWithArg(message_key::FileDeleted, sourcePath);
        return;
    }
    deletionFailed = true;
    const std::wstring errorText = GetLastErrorText();
    AppendLogLine(L"*** " + sourcePath);
    AppendCatalogText(message_key::DeleteError);
    AppendLogLine(errorText);
}

void CRepairRun::AppendLogLine(std::wstring line) {
    job.log.push_back(std::move(line));
}

void CRepairRun::AppendCatalogText(const wchar_t* key) {
    AppendLogLine(catalog.GetText(key));
}

void CRepairRun::AppendTextWithArg(const wchar_t* key, const std::wstring& argument) {
    if (const HeapText text = catalog.GetTextWithArg(key, argument))
        AppendLogLine(text.get());
}

void CRepairRun::AppendFormatted(const wchar_t* key, std::uint32_t value) {
    if (const HeapText text = FormatText(catalog.GetText(key), value))
        AppendLogLine(text.get());
}

void CRepairRun::ShowOverall(double percent) {
    const int position = OverallPosition(processedSize, currentFileSize, percent, job.totalSize);
    if (position != shownOverall) {
        shownOverall = position;
        view.SetOverallPosition(position);
    }
}

void CRepairRun::ShowFile(int position) {
    if (position != shownFile) {
        shownFile = position;
        view.SetFilePosition(position);
    }
}

void CRepairRun::ReportProgress(double percent) {
    ShowFile(static_cast<int>(percent * 100.0));
    ShowOverall(percent);
}

bool CRepairRun::IsCancelRequested() {
    if (!cancelEvent.Consume())
        return false;
    return view.AskCancel(catalog.GetText(message_key::CancelQuestion));
}
