#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace test_support;

namespace {

// Runs the body with kernel copies on or off and restores the default.
class KernelCopy {
public:
    explicit KernelCopy(bool enabled) { platform::SetKernelCopyEnabled(enabled); }
    ~KernelCopy() { platform::SetKernelCopyEnabled(true); }
};

RecordingBuilder Recording(std::uint32_t framesPerIndexChunk, std::size_t frames,
                           std::uint32_t frameSize) {
    RecordingLayout layout;
    layout.indexChunkLength = 512;
    layout.framesPerIndexChunk = framesPerIndexChunk;
    RecordingBuilder builder(layout);
    builder.AddFrames(frames, frameSize);
    return builder;
}

} // namespace

TEST(KernelCopy, SameBytesAndReportsWithAndWithoutTheKernel) {
    const RecordingBuilder layouts[] = {
        Recording(0, 30, 5000),   // no index chunk: one copy of the whole tail
        Recording(10, 40, 9000),  // index chunks, no tail
        Recording(10, 47, 12001), // index chunks and odd-sized tail frames
    };
    for (const RecordingBuilder& builder : layouts) {
        const Bytes input = builder.CutAt(builder.Data().size() - 100);
        RecordingClient kernelClient, pieceClient;
        RepairOutcome kernel, pieces;
        {
            KernelCopy on(true);
            kernel = RepairBytes(input, &kernelClient);
        }
        {
            KernelCopy off(false);
            pieces = RepairBytes(input, &pieceClient);
        }
        ASSERT_EQ(kernel.result, RepairResult::Repaired);
        ASSERT_EQ(pieces.result, RepairResult::Repaired);
        EXPECT_TRUE(kernel.output == pieces.output);
        EXPECT_EQ(kernelClient.reports, pieceClient.reports);
        EXPECT_EQ(kernelClient.events, pieceClient.events);
    }
}

TEST(KernelCopy, InputEndingDuringTheCopyIsAReadError) {
    const RecordingBuilder builder = Recording(10, 40, 9000);
    for (const bool kernel : {true, false}) {
        KernelCopy mode(kernel);
        AnalysedInput in(builder.Data());
        ASSERT_EQ(in.result, RepairResult::Repaired);
        // The file shrinks in the middle of the second segment's frames.
        ASSERT_EQ(::truncate(in.path.c_str(),
                             static_cast<off_t>(builder.IndexChunkPositions()[1] - 5000)),
                  0);
        platform::File out = platform::File::CreateForWriting(in.dir / "out.avi");
        CFileOstreamAdapter stream(out.Handle());
        std::uint32_t error = 0;
        EXPECT_EQ(in.mender.Write(stream, error, nullptr), RepairResult::ErrorRead) << kernel;
        EXPECT_EQ(error, platform::error_code::HandleEof) << kernel;
    }
}

TEST(KernelCopy, OutputThatCannotGrowIsASaveError) {
    const RecordingBuilder builder = Recording(10, 40, 9000);
    for (const bool kernel : {true, false}) {
        TempDir dir;
        WriteFileBytes(dir / "in.avi", builder.Data());
        // The limit lets the headers through and stops the movie data.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::SetKernelCopyEnabled(kernel);
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100000, 100000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::uint32_t error = 0;
            const RepairResult result = RepairFile(dir / "in.avi", dir / "out.avi", error, nullptr);
            ::_exit(result == RepairResult::ErrorSave && error == platform::error_code::FileTooLarge
                        ? 0
                        : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kernel copy " << kernel;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.avi"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.avi.part"));
        EXPECT_EQ(ReadFileBytes(dir / "in.avi"), builder.Data());
    }
}
