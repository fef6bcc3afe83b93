#include "tests/support/ffprobe_client.h"

#include <charconv>
#include <gtest/gtest.h>
#include <sstream>

namespace test_support::ffprobe_client {

const std::string ffprobe = CM_FFPROBE_EXECUTABLE;

std::uint64_t ToNumber(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        ADD_FAILURE() << "not a number: '" << text << "'";
    return value;
}

std::map<std::string, std::string> ParseCompactLine(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '|')) {
        const std::size_t eq = field.find('=');
        if (eq != std::string::npos)
            fields[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return fields;
}

namespace {

std::vector<std::string> ModeOptions(ReadMode mode) {
    switch (mode) {
    case ReadMode::Chunks:
        return {};
    case ReadMode::OpenDmlIndex:
        return {"-fflags", "+sortdts"};
    case ReadMode::LegacyIndex:
        return {"-use_odml", "0", "-fflags", "+sortdts"};
    }
    return {};
}

} // namespace

const char* ModeName(ReadMode mode) {
    switch (mode) {
    case ReadMode::Chunks:
        return "chunk by chunk";
    case ReadMode::OpenDmlIndex:
        return "OpenDML index";
    case ReadMode::LegacyIndex:
        return "idx1";
    }
    return "?";
}

ProcessResult Probe(ReadMode mode, const std::vector<std::string>& what,
                    const std::filesystem::path& file) {
    std::vector<std::string> argv = {ffprobe, "-v", "error"};
    for (const std::string& option : ModeOptions(mode))
        argv.push_back(option);
    argv.insert(argv.end(), what.begin(), what.end());
    argv.push_back(file.string());
    return RunProcess(argv);
}

std::vector<Packet> ProbeVideoPackets(ReadMode mode, const std::filesystem::path& file) {
    return ProbePackets(mode, file, "v");
}

std::vector<Packet> ProbePackets(ReadMode mode, const std::filesystem::path& file,
                                 const std::string& selector) {
    const ProcessResult run = Probe(
        mode,
        {"-select_streams", selector, "-show_entries", "packet=size,pos,flags", "-of", "compact=p=0"},
        file);
    EXPECT_EQ(run.exitStatus, 0) << ModeName(mode) << ": " << run.err;
    EXPECT_EQ(run.err, "") << ModeName(mode);
    std::vector<Packet> packets;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        std::map<std::string, std::string> fields = ParseCompactLine(line);
        packets.push_back(
            {ToNumber(fields["size"]), ToNumber(fields["pos"]), fields["flags"].starts_with('K')});
    }
    return packets;
}

} // namespace test_support::ffprobe_client
