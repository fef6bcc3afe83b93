#include "batch/repair_run.h"

#include "batch/message_keys.h"
#include "engine/clip_mender.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/path_text.h"
#include "platform/system_error_text.h"
#include "platform/trash.h"
#include "text/format_text.h"
#include "text/message_catalog.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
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
        // Stopped between two files: none of the rest is begun.
        if (stopRequested) {
            cancelled = true;
            break;
        }
        currentFileSize = size;
        const std::size_t logged = job.log.size();
        try {
            RepairOne(source);
        } catch (const std::exception& failure) {
            // Whatever goes wrong with one file, the run goes on with the next and the
            // log says which file it was.
            if (job.log.size() == logged)
                AppendLogLine(platform::PathForLog(source));
            const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
            const std::uint32_t code = outOfMemory ? platform::error_code::NotEnoughMemory
                                                   : platform::error_code::InternalError;
            AppendFormatted(message_key::ErrorRepair, code);
            if (!outcomes.empty() && outcomes.back().source == source)
                outcomes.pop_back();
            RecordOutcome({source, std::nullopt, code, std::nullopt, {}});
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
    OutputPlacement placement = PlacementFor(output);
    const std::optional<SkipReason> reason = ReasonToSkip(output, placement);
    if (cancelled) {
        // Cancelled at the overwrite question: the output stays as it was, and the log
        // reads as for an output that was kept.
        AppendLogLine(source);
        AppendCatalogText(message_key::FileCancelled);
        AppendLogLine(std::wstring());
        RecordOutcome({source, RepairResult::Cancelled, 0, std::nullopt, {}});
        return;
    }
    if (reason) {
        job.hadErrors = true;
        view.SourceSkipped(source, output, *reason);
        // A saved log must say which file was skipped: "Cancelled." alone names none.
        AppendLogLine(source);
        AppendCatalogText(message_key::FileCancelled);
        AppendLogLine(std::wstring());
        RecordOutcome({source, std::nullopt, 0, reason, {}});
        return;
    }
    view.SetCurrentFile(source);
    ShowOverall(0.0);
    AppendLogLine(platform::PathForLog(source));

    std::uint32_t systemError = 0;
    RepairReport report;
    RepairResult result = RepairFile(platform::PathFromWide(source), platform::PathFromWide(output),
                                     systemError, this, &report, CopyTiming::WhileScanning,
                                     placement);
    for (const std::filesystem::path& leftover : report.leftoversRemoved)
        AppendTextWithArg(message_key::LeftoverRemoved, platform::WideFromPath(leftover));
    std::wstring placedAt = output;
    if (report.placedAt)
        placedAt = platform::WideFromPath(*report.placedAt);
    // A source goes only once its repaired copy is safely on disk; a copy that cannot
    // be made safe is a copy that could not be saved.
    if (result == RepairResult::Repaired && job.deleteSources && !job.hadErrors &&
        !platform::FlushToStableStorage(platform::PathFromWide(placedAt))) {
        result = RepairResult::ErrorSave;
        systemError = platform::GetLastError();
    }
    LogResult(result, systemError);
    std::wstring refusal;
    if (result == RepairResult::InvalidFormat ||
        (result == RepairResult::ErrorRead && systemError == platform::error_code::HandleEof)) {
        refusal = RefusalText(report.refusal);
        if (!refusal.empty())
            AppendLogLine(refusal);
    }
    if (result == RepairResult::Repaired && placedAt != output)
        AppendTextWithArg(message_key::SavedBeside, placedAt);
    if (result == RepairResult::Repaired)
        LogRecovery(report);
    RecordOutcome({source, result, systemError, std::nullopt, refusal});
    if (result == RepairResult::Cancelled) {
        cancelled = true;
        return;
    }
    if (result == RepairResult::Repaired)
        writtenOutputs.insert(placedAt);
    else
        job.hadErrors = true;
    processedSize += currentFileSize;
    if (job.hadErrors || !job.deleteSources)
        return;
    if (const wchar_t* keep = ReasonToKeep(source, placedAt, report)) {
        // Not an error of the repair, but the user chose to lose the source and must
        // learn why it is still there; nothing later in the run goes either.
        AppendTextWithArg(keep, source);
        job.hadErrors = true;
        return;
    }
    DeleteSource(source, report.source);
}

OutputPlacement CRepairRun::PlacementFor(const std::wstring& outputPath) {
    OutputPlacement placement;
    placement.replaceAnything = !job.askBeforeOverwrite;
    // A name that another run or program took during the repair is asked about as one
    // that was taken before it; a Cancel there keeps both files, and then ends the run.
    placement.askWhenTaken = [this, outputPath](const std::filesystem::path&) {
        const HeapText question = catalog.GetTextWithArg(message_key::FileExists, outputPath);
        if (!question)
            return OutputPlacement::Choice::KeepBoth;
        const std::optional<bool> replace = AskToReplace(question.get());
        if (!replace)
            cancelled = true;
        return replace.value_or(false) ? OutputPlacement::Choice::Replace
                                       : OutputPlacement::Choice::KeepBoth;
    };
    return placement;
}

std::optional<SkipReason> CRepairRun::ReasonToSkip(const std::wstring& outputPath,
                                                   OutputPlacement& placement) {
    // Two sources of the same name in one batch: the second must not destroy the first
    // one's repaired copy, whose source may already be deleted.
    if (writtenOutputs.count(outputPath) != 0)
        return SkipReason::OutputWrittenEarlier;
    // Nor may a repair replace a recording that waits for its own turn, whatever the
    // overwrite choice.
    if (NamesASource(outputPath))
        return SkipReason::OutputIsASource;
    const std::filesystem::path output = platform::PathFromWide(outputPath);
    if (!job.askBeforeOverwrite || !platform::PathEntryExists(output))
        return std::nullopt;
    const HeapText question = catalog.GetTextWithArg(message_key::FileExists, outputPath);
    // Without the question's text nothing can be asked, and the output is written.
    if (!question) {
        placement.replaceAnything = true;
        return std::nullopt;
    }
    // What the user agrees to replace is the file there now, not whatever has the name
    // when the repair is done.
    const auto occupant = platform::SnapshotOf(output);
    const std::optional<bool> replace = AskToReplace(question.get());
    if (!replace) {
        cancelled = true;
        return std::nullopt;
    }
    if (!*replace)
        return SkipReason::OutputNotReplaced;
    if (occupant)
        placement.agreedToReplace = *occupant;
    else
        placement.replaceAnything = true; // a link that leads nowhere, say
    return std::nullopt;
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
                                        const std::wstring& placedAt,
                                        const RepairReport& report) const {
    if (report.framesKept == 0)
        return message_key::KeptNoFrames;
    // Another run or program may have replaced the copy since it was put in place.
    const auto copy = platform::SnapshotOf(platform::PathFromWide(placedAt));
    if (!report.output || !copy || !copy->SameFileAs(*report.output))
        return message_key::KeptCopyReplaced;
    // Frames lost to damage are frames the source still holds, in some form, and so may
    // be the damaged stretches whose frames nothing counts.
    if (report.recoverableDataDropped || report.framesLost != 0 || report.stretchesPassed != 0)
        return message_key::KeptDataLeft;
    // Audio between the frames is copied but not declared: no player plays it from the
    // copy, so the source is the only place it can be heard.
    if (report.undeclaredStreamData)
        return message_key::KeptUndeclared;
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

namespace {

// A FourCC as text: its printable characters, trailing spaces dropped; "?" for none.
std::wstring FourCCText(std::uint32_t code) {
    std::wstring text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(AVIFormat::FourCCChar(code, i));
        if (c >= 0x20 && c < 0x7F)
            text += static_cast<wchar_t>(c);
    }
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text.empty() ? L"?" : text;
}

// A stream's coding as its format names it: a FourCC for video, a wave format tag for
// audio, with the names of the common ones.
std::wstring CodingName(const DeclaredStream& stream) {
    if (!stream.formatRead)
        return L"?";
    if (stream.type == AVIFormat::fourcc::Auds) {
        switch (stream.coding) {
        case 0x0001: return L"PCM";
        case 0x0003: return L"IEEE float";
        case 0x0050: return L"MP2";
        case 0x0055: return L"MP3";
        case 0x00FF: return L"AAC";
        case 0x2000: return L"AC-3";
        default: break;
        }
        wchar_t tag[16];
        std::swprintf(tag, std::size(tag), L"0x%04X", static_cast<unsigned>(stream.coding));
        return tag;
    }
    // Uncompressed pictures name no FourCC but a number.
    if (stream.coding == 0)
        return L"RGB";
    if (stream.coding == AVIFormat::BiBitfields)
        return L"RGB bit fields";
    return FourCCText(stream.coding);
}

} // namespace

std::wstring CRepairRun::RefusalText(const Refusal& refusal) {
    const auto text = [this](const wchar_t* key, const std::wstring& argument) {
        const HeapText line = catalog.GetTextWithArg(key, argument);
        return line ? std::wstring(line.get()) : std::wstring();
    };
    switch (refusal.kind) {
    case Refusal::Kind::None:
        return std::wstring();
    case Refusal::Kind::NotAvi:
        return catalog.GetText(message_key::RefusedNotAvi);
    case Refusal::Kind::NoRecording:
        return catalog.GetText(message_key::RefusedNoRecording);
    case Refusal::Kind::EndsInHeaders:
        return catalog.GetText(message_key::RefusedEndsInHeaders);
    case Refusal::Kind::OtherWriter:
        break;
    }
    std::wstring streams;
    for (const DeclaredStream& stream : refusal.streams) {
        if (!streams.empty())
            streams += L", ";
        if (stream.type == AVIFormat::fourcc::Vids)
            streams += text(message_key::StreamVideo, CodingName(stream));
        else if (stream.type == AVIFormat::fourcc::Auds)
            streams += text(message_key::StreamAudio, CodingName(stream));
        else
            streams += text(message_key::StreamOther, FourCCText(stream.type));
    }
    if (streams.empty())
        streams = catalog.GetText(message_key::NoStreams);
    return text(message_key::RefusedOtherWriter, streams);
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
    // Whether or not sources are deleted, the user learns that a stream is only in the
    // source as something a player can play.
    if (report.undeclaredStreamData)
        AppendCatalogText(message_key::UndeclaredStream);
}

void CRepairRun::DeleteSource(const std::wstring& sourcePath,
                              const platform::FileSnapshot& repaired) {
    AppendTextWithArg(message_key::Delete, sourcePath);
    // Only the file that was repaired goes, not whatever has its name by now; it goes to
    // the Trash, as a desktop's file manager deletes, from where the user can restore it.
    const platform::Removal removal =
        platform::TrashIfStill(platform::PathFromWide(sourcePath), repaired);
    if (removal == platform::Removal::Trashed) {
        AppendTextWithArg(message_key::FileTrashed, sourcePath);
        return;
    }
    if (removal == platform::Removal::Removed) {
        AppendTextWithArg(message_key::FileDeleted, sourcePath);
        AppendTextWithArg(message_key::NoTrash, sourcePath);
        return;
    }
    if (removal == platform::Removal::Changed) {
        AppendTextWithArg(message_key::KeptChanged, sourcePath);
        job.hadErrors = true;
        return;
    }
    deletionFailed = true;
    const std::wstring errorText = GetLastErrorText();
    AppendLogLine(L"*** " + platform::PathForLog(sourcePath));
    AppendCatalogText(message_key::DeleteError);
    AppendLogLine(errorText);
}

void CRepairRun::AppendLogLine(std::wstring line) {
    job.log.push_back(std::move(line));
}

void CRepairRun::AppendCatalogText(const wchar_t* key) {
    AppendLogLine(catalog.GetText(key));
}

void CRepairRun::AppendTextWithArg(const wchar_t* key, const std::wstring& path) {
    if (const HeapText text = catalog.GetTextWithArg(key, platform::PathForLog(path)))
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
    if (stopRequested)
        return true;
    return view.AskCancel(catalog.GetText(message_key::CancelQuestion));
}
