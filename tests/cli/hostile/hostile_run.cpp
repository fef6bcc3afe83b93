/*
 * Gives a test a temporary folder, runs the command line on files in it and checks how a refusal
 * looks. A test first places its inputs with Add or AddSparse, then calls Run, which sends the
 * repaired copies to "out", and finds a copy through Output. ExpectTurnedDown wraps Run for files
 * that must be refused. The remaining functions build recordings and find the bytes in them that a
 * test wants to alter.
 */
#include "tests/cli/hostile/hostile_run.h"

#include "tests/support/subprocess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace test_support {

HostileRun::HostileRun() {
    std::filesystem::create_directory(dir / "out");
}

std::string HostileRun::Add(const std::string& name, const Bytes& content) const {
    WriteFileBytes(dir / name, content);
    return (dir / name).string();
}

// A `size` below the content's length cuts the content instead of extending it.
std::string HostileRun::AddSparse(const std::string& name, const Bytes& content,
                                  std::uint64_t size) const {
    const std::string file = Add(name, content);
    std::filesystem::resize_file(file, size);
    return file;
}

std::filesystem::path HostileRun::Output(const std::string& stem) const {
    return dir / "out" / (stem + "_fixed.avi");
}

// `options` go behind the fixed ones and before the files. The child's output is captured in the
// same folder as the inputs, so no input may be called child.out or child.err.
LimitedResult HostileRun::Run(const std::vector<std::string>& files, const ChildLimits& limits,
                              const std::vector<std::string>& options) const {
    std::vector<std::string> argv{CM_CLI_EXECUTABLE, "--overwrite", "-d", (dir / "out").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), files.begin(), files.end());
    return RunLimited(argv, limits, dir.Path());
}

LimitedResult ExpectTurnedDown(const HostileRun& run, const std::string& file,
                               const std::string& line, const ChildLimits& limits) {
    const LimitedResult result = run.Run({file}, limits);
    // A refusal may add a line of its own that says why.
    const std::string said = OutputLines({file, line});
    EXPECT_EQ(result.out.rfind(said, 0), 0u) << result.out << result.err;
    // Counts the line ends behind the expected text: one for the closing line, two when a reason
    // precedes it. The `min` keeps the start within an output shorter than expected.
    const std::size_t reasons = static_cast<std::size_t>(
        std::count(result.out.begin() + static_cast<std::ptrdiff_t>(std::min(said.size(), result.out.size())),
                   result.out.end(), '\n'));
    EXPECT_TRUE(reasons == 1 || reasons == 2) << result.out;
    // The length is checked first because the subtraction is unsigned: 10 bytes of output minus 17
    // would wrap around, and `compare` would throw.
    EXPECT_TRUE(result.out.size() >= Finished.size() + 1 &&
                result.out.compare(result.out.size() - Finished.size() - 1, Finished.size(),
                                   Finished) == 0)
        << result.out;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(run.Output(std::filesystem::path(file).stem().string())));
    return result;
}

RecordingLayout IndexedLayout() {
    RecordingLayout layout;
    layout.indexChunkLength = 128;
    layout.framesPerIndexChunk = 5;
    return layout;
}

// The default 12 frames get index chunks after the fifth and the tenth, so the last two have none.
RecordingBuilder Repairable(std::size_t frames) {
    RecordingBuilder builder(IndexedLayout());
    builder.AddFrames(frames, 100);
    return builder;
}

// The result counts from the start of `bytes`, not from `from`, which must not exceed the size.
std::size_t Find(const Bytes& bytes, const std::string& pattern, std::size_t from) {
    const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                pattern.begin(), pattern.end());
    if (at == bytes.end())
        throw std::runtime_error("fixture lacks " + pattern);
    return static_cast<std::size_t>(at - bytes.begin());
}


} // namespace test_support
