#pragma once

#include "engine/clip_mender_client.h"
#include "platform/file_identity.h"
#include "engine/recording_layout.h"
#include "engine/repair_result.h"
#include "engine/unfinished_output.h"
#include "batch/clip_mend_job.h"
#include "batch/manual_reset_event.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CMessageCatalog;
struct RepairReport;

// Why a source was skipped without being repaired, besides the log's "Cancelled." line.
enum class SkipReason {
    // Its output name leads to a file that is itself a source of the run.
    OutputIsASource,
    // Its output was written earlier in the run, for another source of the same name.
    OutputWrittenEarlier,
    // Its output exists and was not to be replaced.
    OutputNotReplaced,
};

// What the run shows and asks, in whatever front end runs it. Called on the run's
// thread; a front end with an interface thread carries each call out there and returns
// when it is done or answered.
class IRepairRunView {
public:
    // Both bars count from 0 to this.
    static constexpr int ProgressRange = 10000;

    virtual void SetOverallPosition(int position) = 0;
    virtual void SetFilePosition(int position) = 0;
    virtual void SetCurrentFile(std::wstring_view sourcePath) = 0;
    // Yes/No questions; true for Yes.
    virtual bool AskOverwrite(std::wstring_view question) = 0;
    virtual bool AskCancel(std::wstring_view question) = 0;
    // Whether a Cancel ended the last overwrite question before it was answered. The run
    // then confirms the cancellation as at any poll, and asks the question again when the
    // user goes on. A front end whose questions hold the Cancel back keeps the default.
    virtual bool OverwriteQuestionInterrupted() const { return false; }
    // A source was skipped; the log says "Cancelled." for it. A front end whose log is all
    // the user sees needs to say nothing more.
    virtual void SourceSkipped(std::wstring_view /*sourcePath*/, std::wstring_view /*outputPath*/,
                               SkipReason /*reason*/) {}
    // The run has recorded in its outcomes what became of the source it worked on.
    virtual void SourceDone() {}
    // The run has written its last log line.
    virtual void RunFinished() = 0;

protected:
    ~IRepairRunView() = default;
};

// The output of one source: the destination, a separator, the source's name without its
// last extension, and "_fixed.avi".
std::wstring BuildOutputPath(const std::wstring& destinationDir, const std::wstring& sourcePath);

// Position of the overall bar: the finished files and the current file's share of it,
// measured in bytes against the whole batch.
int OverallPosition(std::uint64_t processedSize, std::uint64_t currentFileSize, double percent,
                    std::uint64_t totalSize) noexcept;

// What became of one source of the run, for a front end's summary.
struct FileOutcome {
    std::wstring source;
    // Nothing when the source was skipped or its repair failed unexpectedly.
    std::optional<RepairResult> result;
    std::uint32_t systemError = 0;
    std::optional<SkipReason> skipped;
    // Why a file was refused as not repairable, as the log says it; empty otherwise.
    std::wstring refusal;
};

// Repairs every source of the job in turn, writes the run log into the job and deletes
// sources where the job asks for it. The repair engine reports to it on the run's
// thread; RequestCancel may be called from any thread.
class CRepairRun final : public IClipMenderClient {
public:
    CRepairRun(CClipMendJob& job, IRepairRunView& view, CMessageCatalog& catalog);

    void RunRepairs();
    void RequestCancel() noexcept { cancelEvent.Set(); }
    // A cancellation that is not asked about: the system is stopping the program (a
    // logout, a service stop). The run ends at its next poll or question as a confirmed
    // Cancel ends it. Safe in a signal handler.
    void RequestStop() noexcept {
        stopRequested = true;
        cancelEvent.Set();
    }
    // Whether a Cancel waits for the next poll.
    bool CancelPending() const noexcept { return cancelEvent.IsSet(); }
    // Whether the run ended because the user confirmed a cancellation.
    bool WasCancelled() const noexcept { return cancelled; }
    // Whether a source that was to be deleted could not be.
    bool DeletionFailed() const noexcept { return deletionFailed; }
    // Every source the run came to, in run order.
    const std::vector<FileOutcome>& Outcomes() const noexcept { return outcomes; }

    void ReportProgress(double percent) override;
    bool IsCancelRequested() override;

private:
    void NoteSources();
    void RepairOne(const std::wstring& source);
    void RecordOutcome(FileOutcome outcome);
    // Why the output must not be written; nothing when it may, or when the user cancelled
    // the run at the overwrite question.
    // Where the user agreed to replace the file at the output's name, `placement` says so.
    std::optional<SkipReason> ReasonToSkip(const std::wstring& outputPath,
                                           OutputPlacement& placement);
    // How the finished repair takes its name, from the job's overwrite choice.
    OutputPlacement PlacementFor(const std::wstring& outputPath);
    // The user's answer to the overwrite question, or nothing when the user cancelled the
    // run instead.
    std::optional<bool> AskToReplace(const wchar_t* question);
    bool NamesASource(const std::wstring& outputPath) const;
    void LogResult(RepairResult result, std::uint32_t systemError);
    // The line that says why a file was refused: what it holds and what is repaired.
    std::wstring RefusalText(const Refusal& refusal);
    // One line saying what a repair got back from past damage and what it lost.
    void LogRecovery(const RepairReport& report);
    // The log text that says why a repaired source must stay; null when it may go.
    const wchar_t* ReasonToKeep(const std::wstring& sourcePath, const std::wstring& placedAt,
                                const RepairReport& report) const;
    // Moves the source to the Trash (or, where its file system has none, removes it) if it
    // is still the file that was repaired.
    void DeleteSource(const std::wstring& sourcePath, const platform::FileSnapshot& repaired);
    void AppendLogLine(std::wstring line);
    void AppendCatalogText(const wchar_t* key);
    // A text whose argument is a file's path.
    void AppendTextWithArg(const wchar_t* key, const std::wstring& path);
    void AppendFormatted(const wchar_t* key, std::uint32_t value);
    void ShowOverall(double percent);
    void ShowFile(int position);

    CClipMendJob& job;
    IRepairRunView& view;
    CMessageCatalog& catalog;
    CManualResetEvent cancelEvent;
    std::uint64_t currentFileSize = 0;
    std::uint64_t processedSize = 0;
    // Outputs this run has written: a later source of the same name must not replace them.
    std::set<std::wstring> writtenOutputs;
    // The files of the run as they were when it started: no output may replace one.
    std::vector<platform::FileSnapshot> sourceFiles;
    std::vector<FileOutcome> outcomes;
    bool cancelled = false;
    bool deletionFailed = false;
    std::atomic<bool> stopRequested{false};
    // Positions last shown, so that only changes reach the front end.
    int shownOverall = -1;
    int shownFile = -1;
};
