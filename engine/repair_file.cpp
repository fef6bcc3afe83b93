#include "engine/clip_mender.h"
#include "engine/engine_edge.h"
#include "engine/file_stream.h"
#include "engine/unfinished_output.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/running_process.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

// An output name that leads to the input (the same name, a hard link, a symbolic link)
// must never be replaced; the lock catches what the identity cannot, such as a file that
// another program keeps open for writing.
bool OutputNamesTheInput(const platform::FileSnapshot& input,
                         const std::filesystem::path& outputPath) {
    if (const auto output = platform::SnapshotOf(outputPath); output && output->SameFileAs(input))
        return true;
    return platform::IsHeldOpenWithLock(outputPath);
}

RepairResult Repair(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath,
                    std::uint32_t& systemError, IClipMenderClient* client, RepairReport* report,
                    CopyTiming timing, const OutputPlacement& placement) {
    platform::File input = platform::File::OpenForReading(inputPath);
    if (!input.IsOpen()) {
        systemError = platform::GetLastError();
        return RepairResult::ErrorRead;
    }
    const auto inputSnapshot = platform::SnapshotOf(input.Handle());
    if (!inputSnapshot) {
        systemError = platform::GetLastError();
        return RepairResult::ErrorRead;
    }

    // Made before the unfinished file: nothing between its making and the analysis may
    // fail and leave it behind.
    CFileIstreamAdapter inputStream(input.Handle());
    CClipMender mender;

    // The unfinished file is there before the scan, so that the movie data can go into
    // it while the scan walks it. Whether it could be made counts only once the analysis
    // found something to repair: anything else leaves the output's name as it was.
    const bool namesInput = OutputNamesTheInput(*inputSnapshot, outputPath);
    CUnfinishedOutput unfinished(outputPath);
    platform::File& output = unfinished.File();
    std::uint32_t createError = platform::error_code::Success;
    if (!namesInput) {
        if (unfinished.Create())
            platform::CopyPermissionBits(input.Handle(), output.Handle());
        else
            createError = platform::GetLastError();
        if (report != nullptr)
            report->leftoversRemoved = unfinished.Leftovers();
    }
    // The copy finds where the input's holes are by moving a file position, so it reads
    // through a position of its own, not the scan's.
    platform::File copySource;
    std::optional<CMovieDataCopy> copy;
    // On one processor the copy and the walk would take turns and only get in each
    // other's way: the writer copies after the scan, as fast as that gets there.
    if (output.IsOpen() && timing == CopyTiming::WhileScanning &&
        platform::ProcessorsAvailable() > 1) {
        copySource = platform::File::ReopenForReading(input.Handle());
        if (copySource.IsOpen())
            copy.emplace(copySource.Handle(), output.Handle());
    }

    RepairResult result = mender.Analyse(inputStream, systemError, client, copy ? &*copy : nullptr);
    if (report != nullptr) {
        report->source = *inputSnapshot;
        report->framesKept = mender.found.frameCount;
        report->recoverableDataDropped = mender.found.recoverableDataDropped;
        report->undeclaredStreamData = mender.found.undeclaredStreamData;
        report->refusal = mender.refusal;
        report->pastDamage = mender.found.plan.firstDamage != 0;
        report->framesRecovered = mender.found.plan.framesRecovered;
        report->framesLost = mender.found.plan.framesLost;
        report->stretchesPassed = mender.found.plan.uncountedStretches;
        report->bytesPassed = mender.found.plan.uncountedBytes;
    }
    if (result != RepairResult::Repaired || !output.IsOpen()) {
        if (copy)
            copy->Stop();
        unfinished.Discard();
        if (result != RepairResult::Repaired)
            return result;
        systemError = namesInput ? platform::error_code::SharingViolation : createError;
        return RepairResult::ErrorSave;
    }
    {
        CFileOstreamAdapter outputStream(output.Handle());
        result = mender.Write(outputStream, systemError, client);
        if (copy) {
            copy->Stop();
            if (report != nullptr)
                report->copiedDuringScan = copy->Copied();
            // The copy may have gone past what the writer made of the file: past data the
            // scan gave up at damage, or past a write that failed or was cancelled. The
            // file ends where the writer's work ends.
            const std::uint64_t made =
                mender.writer
                    ? static_cast<std::uint64_t>(std::max<std::int64_t>(mender.writer->End(), 0))
                    : 0;
            if (copy->Extent() > made && !platform::SetFileSize(output.Handle(), made) &&
                result == RepairResult::Repaired) {
                result = RepairResult::ErrorSave;
                systemError = platform::GetLastError();
            }
        }
        // The writer borrows the stream; it must not outlive it.
        mender.writer.reset();
    }
    if (result != RepairResult::Repaired) {
        const std::uint32_t cause = systemError;
        unfinished.Discard();
        systemError = cause;
        return result;
    }
    if (report != nullptr)
        report->placedAt.emplace();
    if (!unfinished.PutInPlace(placement)) {
        systemError = platform::GetLastError();
        if (report != nullptr)
            report->placedAt.reset();
        return RepairResult::ErrorSave;
    }
    // From here on nothing allocates: the repair is in place, and must be reported so.
    if (report != nullptr) {
        report->placedAt->swap(unfinished.PlacedAt());
        report->output = unfinished.Identity();
    }
    return result;
}

} // namespace

RepairResult RepairFile(const std::filesystem::path& inputPath,
                        const std::filesystem::path& outputPath, std::uint32_t& systemError,
                        IClipMenderClient* client, RepairReport* report, CopyTiming timing,
                        const OutputPlacement& placement) {
    // Analyse and Write answer for their own stages; what is left is the output's names
    // and the file put in place, on the side of the output.
    return RunAtEdge(RepairResult::ErrorSave, systemError, [&] {
        return Repair(inputPath, outputPath, systemError, client, report, timing, placement);
    });
}
