#include "engine/clip_mender.h"
#include "engine/file_stream.h"
#include "platform/file_io.h"

RepairResult RepairFile(const std::filesystem::path& inputPath,
                        const std::filesystem::path& outputPath, std::uint32_t& systemError,
                        IClipMenderClient* client) {
    platform::File input = platform::File::OpenForReading(inputPath);
    if (!input.IsOpen()) {
        systemError = platform::GetLastError();
        return RepairResult::ErrorRead;
    }

    CWindowsFileIstreamAdapter inputStream(input.Handle());
    CClipMender mender;
    RepairResult result = mender.Analyse(inputStream, systemError, client);
    // Only a file with something to repair gets an output; anything else leaves an
    // existing output file as it was.
    if (result != RepairResult::Repaired)
        return result;

    platform::File output = platform::File::CreateForWriting(outputPath);
    if (!output.IsOpen()) {
        systemError = platform::GetLastError();
        return RepairResult::ErrorSave;
    }
    {
        CWindowsFileOstreamAdapter outputStream(output.Handle());
        result = mender.Write(inputStream, outputStream, systemError, client);
        // The writer borrows the stream; it must not outlive it.
        mender.writer.reset();
    }
    output.Close();
    return result;
}
