#pragma once

#include "tests/support/subprocess.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// ffprobe reading a file the way players do.
namespace test_support::ffprobe_client {

struct Packet {
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    bool key = false;
};

std::uint64_t ToNumber(const std::string& text);

// One "key=value|key=value" line of ffprobe's compact output.
std::map<std::string, std::string> ParseCompactLine(const std::string& line);

// ffmpeg's AVI demuxer reads an interleaved file chunk by chunk; told to sort by
// timestamps it takes the packets from an index instead, the OpenDML one unless
// use_odml is off, then "idx1". So each mode checks one structure of the repaired file.
enum class ReadMode { Chunks, OpenDmlIndex, LegacyIndex };

const char* ModeName(ReadMode mode);

ProcessResult Probe(ReadMode mode, const std::vector<std::string>& what,
                    const std::filesystem::path& file);

// The video packets ffprobe reads, expecting it to succeed without a message.
std::vector<Packet> ProbeVideoPackets(ReadMode mode, const std::filesystem::path& file);
// Those of the streams `selector` names ("a:0").
std::vector<Packet> ProbePackets(ReadMode mode, const std::filesystem::path& file,
                                 const std::string& selector);

} // namespace test_support::ffprobe_client
