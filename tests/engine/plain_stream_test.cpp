#include "engine/clip_mender.h"
#include "tests/support/engine_harness.h"
#include "tests/support/recording_builder.h"

#include <gtest/gtest.h>
#include <sstream>
#include <streambuf>

using namespace test_support;

namespace {

std::string AsString(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A memory input whose reads fail, not end, from `failAt` on: a disk that breaks.
class BreakingBuffer final : public std::stringbuf {
public:
    BreakingBuffer(const Bytes& content, std::streamoff failFrom)
        : std::stringbuf(AsString(content), std::ios_base::in), failAt(failFrom) {}

protected:
    std::streamsize xsgetn(char* destination, std::streamsize count) override {
        const std::streamoff here = seekoff(0, std::ios_base::cur, std::ios_base::in);
        if (here + count > failAt)
            throw std::ios_base::failure("the medium failed");
        return std::stringbuf::xsgetn(destination, count);
    }

private:
    std::streamoff failAt;
};

} // namespace

// The engine reads any seekable stream, not only files: through a memory stream it writes
// exactly what it writes between two files, where it reads in place and copies in the
// kernel.
TEST(PlainStream, RepairsToTheSameBytesAsBetweenFiles) {
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"cut off with index chunks", SmallCutOffRecording()},
        {"without index chunks", IndexedRecording(256, 0, 9, 333).CutAt(2000)},
        {"cut inside an index chunk", IndexedRecording(512, 4, 30, 50).CutAt(1900)},
        {"many small chunks", IndexedRecording(1024, 100, 1500, 20).Data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RepairOutcome fromFiles = RepairBytes(c.input);
        ASSERT_EQ(fromFiles.result, RepairResult::Repaired);

        std::istringstream input(AsString(c.input));
        std::ostringstream output;
        CClipMender mender;
        std::uint32_t systemError = 0xFFFFFFFF;
        ASSERT_EQ(mender.Analyse(input, systemError, nullptr), RepairResult::Repaired);
        EXPECT_EQ(systemError, 0u);
        ASSERT_EQ(mender.Write(output, systemError, nullptr), RepairResult::Repaired);
        EXPECT_EQ(systemError, 0u);
        EXPECT_EQ(output.str(), AsString(fromFiles.output));
    }
}

// A stream that fails for another reason than its end is a read error, wherever it fails.
TEST(PlainStream, FailingReadIsAReadErrorNotTheEnd) {
    const Bytes recording = IndexedRecording(256, 5, 40, 100).CutAt(5000);
    for (const std::streamoff failAt : {100, 900, 3000}) {
        SCOPED_TRACE(failAt);
        BreakingBuffer buffer(recording, failAt);
        std::istream input(&buffer);
        input.exceptions(std::ios_base::goodbit);
        CClipMender mender;
        std::uint32_t systemError = 0;
        EXPECT_EQ(mender.Analyse(input, systemError, nullptr), RepairResult::ErrorRead);
        EXPECT_EQ(systemError, platform::error_code::IoDevice);
    }
}
