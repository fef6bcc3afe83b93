#include "tests/cli/hostile/stream_packets.h"

#include "tests/support/subprocess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace test_support {

std::ostream& operator<<(std::ostream& out, const StreamChunkAt& c) {
    return out << c.stream << ":" << c.size << "@" << c.pos;
}

std::vector<StreamChunkAt> CompleteChunks(const Bytes& file) {
    const std::string text(file.begin(), file.end());
    std::size_t at = text.find("movi");
    std::vector<StreamChunkAt> chunks;
    if (at == std::string::npos)
        return chunks;
    at += 4;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (at + 8 <= file.size()) {
        const std::string id = text.substr(at, 4);
        const std::uint32_t size = LoadU32(file, at + 4);
        if (id == "LIST" && text.compare(at + 8, 4, "rec ") == 0) {
            at += 12;
            continue;
        }
        if (at + 8 + size > file.size() || id == "idx1")
            break;
        // An empty chunk is a frame the writer dropped: indexed, but no packet.
        if (digit(id[0]) && digit(id[1]) && size != 0)
            chunks.push_back({(id[0] - '0') * 10 + (id[1] - '0'), at + 8, size});
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The packets ffprobe reads from `file`, with `options` (by the index, or ignoring it).
namespace {

std::vector<StreamChunkAt> ProbedPackets(const std::string& file, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {CM_FFPROBE_EXECUTABLE, "-v", "error"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(),
                {"-show_entries", "packet=stream_index,size,pos", "-of", "csv=p=0", file});
    const ProcessResult probe = RunProcess(argv);
    EXPECT_EQ(probe.err, "");
    std::vector<StreamChunkAt> packets;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        StreamChunkAt packet;
        char comma = 0;
        std::istringstream fields(line);
        if (fields >> packet.stream >> comma >> packet.size >> comma >> packet.pos)
            packets.push_back(packet);
    }
    return packets;
}

// The streams of `file` that ffprobe reads as PCM: its demuxer gathers their chunks into
// packets of its own size, so that only their bytes can be compared.
std::vector<int> PcmStreams(const std::string& file) {
    const ProcessResult probe = RunProcess({CM_FFPROBE_EXECUTABLE, "-v", "error", "-show_entries",
                                            "stream=index,codec_name", "-of", "csv=p=0", file});
    std::vector<int> pcm;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(",pcm_") != std::string::npos)
            pcm.push_back(std::stoi(line));
    return pcm;
}

// Per stream: the same packets at the same positions, or for PCM the same bytes.
void ExpectSameStreams(const std::vector<StreamChunkAt>& probed, const std::vector<StreamChunkAt>& chunks,
                       const std::vector<int>& pcm) {
    int streams = 0;
    for (const StreamChunkAt& c : chunks)
        streams = std::max(streams, c.stream + 1);
    for (int stream = 0; stream < streams; ++stream) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        std::vector<StreamChunkAt> read;
        std::vector<StreamChunkAt> held;
        std::copy_if(probed.begin(), probed.end(), std::back_inserter(read),
                     [stream](const StreamChunkAt& c) { return c.stream == stream; });
        std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(held),
                     [stream](const StreamChunkAt& c) { return c.stream == stream; });
        const auto bytes = [](const std::vector<StreamChunkAt>& list) {
            std::uint64_t sum = 0;
            for (const StreamChunkAt& c : list)
                sum += c.size;
            return sum;
        };
        if (std::find(pcm.begin(), pcm.end(), stream) != pcm.end()) {
            EXPECT_EQ(bytes(read), bytes(held));
        } else {
            std::sort(read.begin(), read.end(),
                      [](const StreamChunkAt& a, const StreamChunkAt& b) { return a.pos < b.pos; });
            EXPECT_EQ(read, held);
        }
    }
}

// What ffmpeg says while it decodes every stream of `file`, line by line.
std::vector<std::string> DecodeMessages(const std::string& file) {
    const ProcessResult decode =
        RunProcess({CM_FFMPEG_EXECUTABLE, "-v", "error", "-i", file, "-map", "0", "-f", "null", "-"});
    std::vector<std::string> messages;
    std::istringstream lines(decode.err);
    for (std::string line; std::getline(lines, line);)
        messages.push_back(line);
    return messages;
}

} // namespace

void ExpectStreamsOfTheCut(const std::string& cut, const Bytes& input, const std::string& repaired) {
    const std::vector<StreamChunkAt> chunks = CompleteChunks(input);
    ASSERT_FALSE(chunks.empty());
    const std::vector<int> pcm = PcmStreams(repaired);
    {
        SCOPED_TRACE("by the index");
        ExpectSameStreams(ProbedPackets(repaired, {}), chunks, pcm);
    }
    SCOPED_TRACE("chunk by chunk");
    ExpectSameStreams(ProbedPackets(repaired, {"-fflags", "+ignidx"}), chunks, pcm);
    const std::vector<std::string> own = DecodeMessages(cut);
    for (const std::string& message : DecodeMessages(repaired))
        EXPECT_NE(std::find(own.begin(), own.end(), message), own.end()) << message;
}

} // namespace test_support
