#include "tests/cli/hostile/stream_packets.h"

#include "tests/support/subprocess.h"

#include <algorithm>
#include <fstream>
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

namespace {

// Chunk headers of a file on disk.
class ChunkHeaders {
public:
    explicit ChunkHeaders(const std::filesystem::path& file)
        : in(file, std::ios::binary), size(std::filesystem::file_size(file)) {}

    // The id, size and (for a list) type at `at`; false past the end.
    bool At(std::uint64_t at, std::string& id, std::uint32_t& length, std::string& type) {
        char header[12] = {};
        const std::uint64_t count = std::min<std::uint64_t>(12, size - std::min(at, size));
        if (count < 8)
            return false;
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(header, static_cast<std::streamsize>(count));
        id.assign(header, 4);
        length = AVIFormat::LoadLittleEndian<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(header + 4));
        type.assign(header + 8, 4);
        return bool(in);
    }

    // Where a RIFF or movi list at `at` of `length` bytes ends: the file's end where its
    // size is a placeholder a killed writer left (0 or all ones) or runs past the file.
    std::uint64_t End(std::uint64_t at, std::uint32_t length) const {
        const std::uint64_t end = at + 8 + length;
        return length == 0 || end > size ? size : end;
    }

    std::ifstream in;
    std::uint64_t size;
};

void MovieListChunks(ChunkHeaders& file, std::uint64_t at, std::uint64_t end,
                     std::vector<StreamChunkAt>& chunks) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string id;
    std::string type;
    std::uint32_t size = 0;
    while (at + 8 <= end && file.At(at, id, size, type)) {
        // Lists are entered: "rec " lists, and where a placeholder size left the walk in the
        // movie data of every list, the further RIFF lists and their movi lists.
        if ((id == "LIST" && (type == "rec " || type == "movi")) || (id == "RIFF" && type == "AVIX")) {
            at += 12;
            continue;
        }
        if (at + 8 + size > end)
            break;
        // An empty chunk is a frame the writer dropped: indexed, but no packet.
        if (digit(id[0]) && digit(id[1]) && size != 0)
            chunks.push_back({(id[0] - '0') * 10 + (id[1] - '0'), at + 8, size});
        at += 8 + size + (size & 1);
    }
}

} // namespace

std::vector<StreamChunkAt> CompleteChunks(const std::filesystem::path& path) {
    ChunkHeaders file(path);
    std::vector<StreamChunkAt> chunks;
    std::string id;
    std::string type;
    std::uint32_t size = 0;
    for (std::uint64_t riff = 0; file.At(riff, id, size, type) && id == "RIFF";) {
        const std::uint64_t riffEnd = file.End(riff, size);
        for (std::uint64_t at = riff + 12; at + 8 <= riffEnd && file.At(at, id, size, type);) {
            // GStreamer leaves a movi list's size 4, its RIFF list's covering the headers
            // alone, until it closes the file: the movie data of every list lies behind.
            if (id == "LIST" && type == "movi" && size <= 4) {
                MovieListChunks(file, at + 12, file.size, chunks);
                return chunks;
            }
            if (id == "LIST" && type == "movi")
                MovieListChunks(file, at + 12, std::min(file.End(at, size), riffEnd), chunks);
            at += 8 + std::uint64_t{size} + (size & 1);
        }
        riff = riffEnd;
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

void ExpectChunksOfTheCut(const std::string& cut, const std::vector<StreamChunkAt>& chunks,
                          const std::string& repaired) {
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

} // namespace

void ExpectStreamsOfTheCut(const std::string& cut, const Bytes& input, const std::string& repaired) {
    ExpectChunksOfTheCut(cut, CompleteChunks(input), repaired);
}

void ExpectStreamsOfTheCut(const std::string& cut, const std::string& repaired) {
    ExpectChunksOfTheCut(cut, CompleteChunks(std::filesystem::path(cut)), repaired);
}

} // namespace test_support
