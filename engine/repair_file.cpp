#include "engine/clip_mender.h"
#include "engine/file_stream.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/running_process.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

namespace {

// How many names beside the output are tried for the unfinished file, should earlier
// runs that were killed have left theirs behind.
constexpr int UnfinishedNameAttempts = 100;

std::filesystem::path UnfinishedName(const std::filesystem::path& outputPath, int attempt) {
    std::filesystem::path name = outputPath;
    if (attempt != 0) {
        name += ".";
        name += std::to_string(attempt + 1);
    }
    name += ".part";
    return name;
}

// The repaired file grows under a name that says it is unfinished, in the output's own
// folder so that the final rename stays inside one file system.
platform::File CreateUnfinished(const std::filesystem::path& outputPath,
                                std::filesystem::path& unfinishedPath) {
    for (int attempt = 0; attempt < UnfinishedNameAttempts; ++attempt) {
        unfinishedPath = UnfinishedName(outputPath, attempt);
        platform::File file = platform::File::CreateNew(unfinishedPath);
        if (file.IsOpen() || platform::GetLastError() != platform::error_code::FileExists)
            return file;
    }
    return {};
}

// An output name that leads to the input (the same name, a hard link, a symbolic link)
// must never be replaced; the lock catches what the identity cannot, such as a file that
// another program keeps open for writing.
bool OutputNamesTheInput(const platform::FileSnapshot& input,
                         const std::filesystem::path& outputPath) {
    if (const auto output = platform::SnapshotOf(outputPath); output && output->SameFileAs(input))
        return true;
    return platform::IsHeldOpenWithLock(outputPath);
}

// A finished repair replaces whatever had the output name, and only once it is on disk,
// so that a crash cannot leave an empty file where a good copy was. An unfinished one
// takes the name only where nothing had it: a partly repaired file is worth more than
// none, but never more than the copy it would replace.
RepairResult PutInPlace(RepairResult result, std::uint32_t& systemError,
                        platform::File& output, const std::filesystem::path& unfinishedPath,
                        const std::filesystem::path& outputPath) {
    if (result == RepairResult::Repaired && platform::PathEntryExists(outputPath) &&
        !platform::FlushFileBuffers(output.Handle())) {
        result = RepairResult::ErrorSave;
        systemError = platform::GetLastError();
    }
    if (!output.Close() && result == RepairResult::Repaired) {
        result = RepairResult::ErrorSave;
        systemError = platform::GetLastError();
    }
    if (result == RepairResult::Repaired) {
        if (platform::RenameReplacing(unfinishedPath, outputPath))
            return result;
        result = RepairResult::ErrorSave;
        systemError = platform::GetLastError();
    } else if (platform::RenameIfFree(unfinishedPath, outputPath)) {
        return result;
    }
    const std::uint32_t cause = systemError;
    platform::DeleteFile(unfinishedPath);
    systemError = cause;
    return result;
}

// An unfinished file of an analysis that found nothing to repair goes as if it had never
// been made.
void Discard(platform::File& output, const std::filesystem::path& unfinishedPath) {
    output.Close();
    platform::DeleteFile(unfinishedPath);
}

RepairResult Repair(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath,
                    std::uint32_t& systemError, IClipMenderClient* client, RepairReport* report,
                    CopyTiming timing) {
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
    CWindowsFileIstreamAdapter inputStream(input.Handle());
    CClipMender mender;

    // The unfinished file is there before the scan, so that the movie data can go into
    // it while the scan walks it. Whether it could be made counts only once the analysis
    // found something to repair: anything else leaves the output's name as it was.
    const bool namesInput = OutputNamesTheInput(*inputSnapshot, outputPath);
    std::filesystem::path unfinishedPath;
    platform::File output;
    std::uint32_t createError = platform::error_code::Success;
    if (!namesInput) {
        output = CreateUnfinished(outputPath, unfinishedPath);
        if (!output.IsOpen())
            createError = platform::GetLastError();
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
        report->framesKept = mender.frameCount;
        report->recoverableDataDropped = mender.recoverableDataDropped;
        report->pastDamage = mender.plan.firstDamage != 0;
        report->framesRecovered = mender.plan.framesRecovered;
        report->framesLost = mender.plan.framesLost;
        report->stretchesPassed = mender.plan.uncountedStretches;
        report->bytesPassed = mender.plan.uncountedBytes;
    }
    if (result != RepairResult::Repaired || !output.IsOpen()) {
        if (copy)
            copy->Stop();
        if (output.IsOpen())
            Discard(output, unfinishedPath);
        if (result != RepairResult::Repaired)
            return result;
        systemError = namesInput ? platform::error_code::SharingViolation : createError;
        return RepairResult::ErrorSave;
    }
    {
        CWindowsFileOstreamAdapter outputStream(output.Handle());
        result = mender.Write(inputStream, outputStream, systemError, client);
        if (copy) {
            copy->Stop();
            if (report != nullptr)
                report->copiedDuringScan = copy->Copied();
            // The copy may have gone past what the writer made of the file: past data the
            // scan gave up at damage, or past a write that failed or was cancelled. The
            // file ends where the writer's work ends.
            const std::uint64_t made =
                mender.writer ? static_cast<std::uint64_t>(std::max<std::int64_t>(mender.writer->End(), 0))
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
    return PutInPlace(result, systemError, output, unfinishedPath, outputPath);
}

} // namespace

RepairResult RepairFile(const std::filesystem::path& inputPath,
                        const std::filesystem::path& outputPath, std::uint32_t& systemError,
                        IClipMenderClient* client, RepairReport* report, CopyTiming timing) {
    // Analyse and Write answer running out of memory themselves; what is left is the
    // output's names, on the side of the output.
    try {
        return Repair(inputPath, outputPath, systemError, client, report, timing);
    } catch (const std::bad_alloc&) {
        systemError = platform::error_code::NotEnoughMemory;
        return RepairResult::ErrorSave;
    }
}
