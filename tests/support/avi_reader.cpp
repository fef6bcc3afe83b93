#include "tests/support/avi_reader.h"

#include "engine/avi_format/little_endian.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace test_support {
namespace {

class Source {
public:
    explicit Source(const std::filesystem::path& path)
        : handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (handle < 0 || ::fstat(handle, &info) != 0)
            throw std::runtime_error("cannot read " + path.string());
        size = static_cast<std::uint64_t>(info.st_size);
    }
    ~Source() { ::close(handle); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool Read(std::uint64_t position, void* bytes, std::size_t count) const {
        return position + count <= size &&
               ::pread(handle, bytes, count, static_cast<off_t>(position)) ==
                   static_cast<ssize_t>(count);
    }
    std::uint16_t U16(std::uint64_t position) const {
        return static_cast<std::uint16_t>(Le(position, 2));
    }
    std::uint32_t U32(std::uint64_t position) const { return static_cast<std::uint32_t>(Le(position, 4)); }
    std::uint64_t U64(std::uint64_t position) const { return Le(position, 8); }
    std::string Id(std::uint64_t position) const {
        char id[4] = {};
        Read(position, id, 4);
        return std::string(id, 4);
    }

    std::uint64_t size = 0;

private:
    std::uint64_t Le(std::uint64_t position, std::size_t width) const {
        std::uint8_t bytes[8] = {};
        Read(position, bytes, width);
        return AVIFormat::LoadLittleEndian<std::uint64_t>(bytes);
    }

    int handle;
};

std::uint64_t Rounded(std::uint32_t size) {
    return std::uint64_t{size} + (size & 1u);
}

// A repaired file declares one video stream, stream 0: chunks of any other are no frames
// of it, and its indexes do not list them.
bool IsFrameId(const std::string& id) {
    return id.size() == 4 && id[0] == '0' && id[1] == '0' && id[2] == 'd' &&
           (id[3] == 'b' || id[3] == 'c');
}

class Walker {
public:
    Walker(const Source& source, AviFile& file) : in(source), out(file) {}

    // The chunks from `begin` up to exactly `end`, and the lists among them.
    void Children(std::uint64_t begin, std::uint64_t end, const std::string& parent) {
        std::uint64_t at = begin;
        while (at + 8 <= end) {
            const std::string id = in.Id(at);
            const std::uint32_t size = in.U32(at + 4);
            const std::uint64_t next = at + 8 + Rounded(size);
            if (next > end) {
                Fault(id + " at " + std::to_string(at) + " runs past the end of its " + parent);
                return;
            }
            if (id == "LIST")
                List(at, size, in.Id(at + 8));
            else
                Chunk(at, id, size, parent);
            at = next;
        }
        if (at != end)
            Fault(parent + " ends " + std::to_string(end - at) + " bytes after its last chunk");
    }

    void Fault(const std::string& text) { out.faults.push_back(text); }

private:
    void List(std::uint64_t at, std::uint32_t size, const std::string& type) {
        if (type == "movi") {
            out.movieLists.push_back({at, type, size});
            const std::uint64_t end = at + 8 + size;
            for (std::uint64_t c = at + 12; c + 8 <= end;) {
                const std::uint32_t chunkSize = in.U32(c + 4);
                out.movieChunks.push_back({c, in.Id(c), chunkSize});
                c += 8 + Rounded(chunkSize);
                if (c > end)
                    Fault("a chunk runs past the end of the movi list at " + std::to_string(at));
                else if (c + 8 > end && c != end)
                    Fault("the movi list at " + std::to_string(at) + " ends inside a chunk header");
            }
            return;
        }
        if (type == "strl")
            out.streams.emplace_back();
        Children(at + 12, at + 8 + size, "LIST " + type);
    }

    void Chunk(std::uint64_t at, const std::string& id, std::uint32_t size,
               const std::string& parent) {
        if (id == "avih") {
            Least(id, size, 56);
            out.mainHeaderFrames = in.U32(at + 8 + 16);
            out.mainHeaderStreams = in.U32(at + 8 + 24);
        } else if (id == "strh") {
            Least(id, size, 48);
            out.streamLength = in.U32(at + 8 + 32);
            if (parent != "LIST strl" || out.streams.empty()) {
                Fault("a stream header outside a stream list, at " + std::to_string(at));
                return;
            }
            StreamDeclared& stream = out.streams.back();
            if (!stream.type.empty())
                Fault("a second stream header in one stream list, at " + std::to_string(at));
            stream.type = in.Id(at + 8);
            stream.length = in.U32(at + 8 + 32);
            stream.sampleSize = in.U32(at + 8 + 44);
        } else if (id == "strf" && parent == "LIST strl" && !out.streams.empty()) {
            StreamDeclared& stream = out.streams.back();
            if (stream.type.empty())
                Fault("a stream format before its stream header, at " + std::to_string(at));
            if (stream.type == "auds") {
                Least(id, size, 14);
                stream.blockAlign = in.U16(at + 8 + 12);
            }
        } else if (id == "dmlh") {
            Least(id, size, 4);
            out.extendedHeader = true;
            out.extendedFrames = in.U32(at + 8);
        } else if (id == "indx") {
            const std::uint32_t count = in.U32(at + 12);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t entry = at + 32 + 16 * std::uint64_t{i};
                out.superIndex.push_back({in.U64(entry), in.U32(entry + 8), in.U32(entry + 12)});
            }
        } else if (id == "idx1") {
            if (parent != "RIFF AVI ")
                Fault("idx1 outside the first RIFF list");
            for (std::uint32_t i = 0; i < size / 16; ++i) {
                const std::uint64_t entry = at + 8 + 16 * std::uint64_t{i};
                out.legacyIndex.push_back(
                    {in.Id(entry), in.U32(entry + 4), in.U32(entry + 8), in.U32(entry + 12)});
            }
        }
    }

    // A header shorter than the fields read from it.
    void Least(const std::string& id, std::uint32_t size, std::uint32_t least) {
        if (size < least)
            Fault(id + " of " + std::to_string(size) + " bytes, short of " + std::to_string(least));
    }

    const Source& in;
    AviFile& out;
};

} // namespace

AviFile ReadAviFile(const std::filesystem::path& path) {
    const Source in(path);
    AviFile file;
    Walker walker(in, file);
    std::uint64_t at = 0;
    while (at < in.size) {
        const std::string id = in.Id(at);
        const std::uint32_t size = in.U32(at + 4);
        const std::string type = in.Id(at + 8);
        const bool first = file.riffs.empty();
        if (id != "RIFF" || type != (first ? "AVI " : "AVIX")) {
            walker.Fault("no RIFF list where one should begin, at " + std::to_string(at));
            break;
        }
        file.riffs.push_back({at, type, size});
        const std::uint64_t end = at + 8 + std::uint64_t{size};
        if (end > in.size) {
            walker.Fault("RIFF " + type + " at " + std::to_string(at) + " runs past the file");
            break;
        }
        walker.Children(at + 12, end, "RIFF " + type);
        at = end;
    }
    return file;
}

std::vector<ChunkAt> Frames(const AviFile& file) {
    std::vector<ChunkAt> frames;
    for (const ChunkAt& chunk : file.movieChunks)
        if (IsFrameId(chunk.id))
            frames.push_back(chunk);
    return frames;
}

std::vector<std::string> IndexFaults(const std::filesystem::path& path, const AviFile& file) {
    const Source in(path);
    std::vector<std::string> faults = file.faults;
    const std::vector<ChunkAt> frames = Frames(file);
    const auto where = [](std::size_t i) { return " (frame " + std::to_string(i) + ")"; };

    std::size_t listed = 0;
    for (const SuperIndexEntry& chunk : file.superIndex) {
        if (in.Id(chunk.offset).substr(0, 2) != "ix" || in.U32(chunk.offset + 4) + 8 != chunk.size) {
            faults.push_back("no index chunk of the super index's size at " +
                             std::to_string(chunk.offset));
            continue;
        }
        const std::uint32_t count = in.U32(chunk.offset + 12);
        const std::uint64_t base = in.U64(chunk.offset + 20);
        if (count != chunk.duration)
            faults.push_back("index chunk at " + std::to_string(chunk.offset) + " holds " +
                             std::to_string(count) + " entries, the super index says " +
                             std::to_string(chunk.duration));
        for (std::uint32_t i = 0; i < count; ++i, ++listed) {
            const std::uint64_t entry = chunk.offset + 32 + 8 * std::uint64_t{i};
            const std::uint64_t position = base + in.U32(entry) - 8;
            const std::uint32_t rawSize = in.U32(entry + 4);
            if (listed >= frames.size()) {
                faults.push_back("the index chunks list more frames than the file holds");
                return faults;
            }
            const ChunkAt& frame = frames[listed];
            if (position != frame.position)
                faults.push_back("standard index entry at " + std::to_string(position) +
                                 ", frame at " + std::to_string(frame.position) + where(listed));
            const std::uint32_t size = rawSize & 0x7FFFFFFFu;
            if (size != frame.size && size != Rounded(frame.size))
                faults.push_back("standard index size " + std::to_string(size) + where(listed));
            if (((rawSize & 0x80000000u) == 0) != (frame.id == "00db"))
                faults.push_back("standard index key flag" + where(listed));
        }
    }
    if (listed != frames.size())
        faults.push_back("the index chunks list " + std::to_string(listed) + " of " +
                         std::to_string(frames.size()) + " frames");

    const std::uint64_t firstListEnd =
        file.riffs.empty() ? 0 : file.riffs[0].position + 8 + file.riffs[0].size;
    std::size_t inFirstList = 0;
    while (inFirstList < frames.size() && frames[inFirstList].position < firstListEnd)
        ++inFirstList;
    if (file.legacyIndex.size() != inFirstList)
        faults.push_back("idx1 lists " + std::to_string(file.legacyIndex.size()) + " frames, the "
                         "first RIFF list holds " + std::to_string(inFirstList));
    for (std::size_t i = 0; i < file.legacyIndex.size() && i < inFirstList; ++i) {
        const LegacyEntry& entry = file.legacyIndex[i];
        if (entry.offset != frames[i].position || entry.id != frames[i].id ||
            (entry.flags == 0x10) != (frames[i].id == "00db"))
            faults.push_back("idx1 entry" + where(i));
    }
    for (const std::uint32_t count : {file.mainHeaderFrames, file.streamLength, file.extendedFrames})
        if (count != frames.size())
            faults.push_back("a header counts " + std::to_string(count) + " frames of " +
                             std::to_string(frames.size()));
    return faults;
}

namespace {

// The stream a chunk id names ("01wb": 1), or -1 where it names none.
int StreamOf(const std::string& id) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (id.size() != 4 || !digit(id[0]) || !digit(id[1]))
        return -1;
    return (id[0] - '0') * 10 + (id[1] - '0');
}

struct StreamTally {
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
};

// What the header's length of `stream` must be for its chunks, or a fault where the file
// gives no rule to count them by.
std::string LengthFault(std::size_t index, const StreamDeclared& stream, const StreamTally& tally) {
    const std::string which = "stream " + std::to_string(index) + " (" + stream.type + ")";
    std::uint64_t expected = tally.chunks;
    if (stream.type == "auds" && stream.sampleSize != 0) {
        if (stream.blockAlign == 0)
            return which + " has a sample size and a block align of 0";
        if (tally.bytes % stream.blockAlign != 0)
            return which + " holds " + std::to_string(tally.bytes) + " bytes, no whole number of " +
                   std::to_string(stream.blockAlign) + "-byte blocks";
        expected = tally.bytes / stream.blockAlign;
    } else if (stream.type != "vids" && stream.type != "auds") {
        return which + ": no length rule for this stream type";
    }
    if (stream.length != expected)
        return which + " header length " + std::to_string(stream.length) + ", its chunks make " +
               std::to_string(expected);
    return {};
}

} // namespace

std::vector<std::string> StreamFaults(const AviFile& file) {
    std::vector<std::string> faults = file.faults;
    if (file.riffs.size() != 1)
        faults.push_back(std::to_string(file.riffs.size()) + " RIFF lists, not one");
    if (file.movieLists.size() != 1) {
        faults.push_back(std::to_string(file.movieLists.size()) + " movi lists, not one");
        return faults;
    }
    if (file.mainHeaderStreams != file.streams.size())
        faults.push_back("the main header counts " + std::to_string(file.mainHeaderStreams) +
                         " streams, the file has " + std::to_string(file.streams.size()) +
                         " stream lists");

    const std::uint64_t moviType = file.movieLists[0].position + 8;
    std::vector<ChunkAt> chunks;
    std::vector<StreamTally> tallies(file.streams.size());
    for (const ChunkAt& chunk : file.movieChunks) {
        // The walk does not enter lists inside the movie data ("rec "): their chunks would
        // pass unseen.
        if (chunk.id == "LIST")
            faults.push_back("a list inside the movi list, at " + std::to_string(chunk.position));
        const int stream = StreamOf(chunk.id);
        if (stream < 0 || static_cast<std::size_t>(stream) >= file.streams.size())
            continue;
        chunks.push_back(chunk);
        tallies[static_cast<std::size_t>(stream)].chunks += 1;
        tallies[static_cast<std::size_t>(stream)].bytes += chunk.size;
    }

    if (file.legacyIndex.size() != chunks.size())
        faults.push_back("idx1 lists " + std::to_string(file.legacyIndex.size()) +
                         " chunks, the movi list holds " + std::to_string(chunks.size()) +
                         " of the declared streams");
    for (std::size_t i = 0; i < file.legacyIndex.size() && i < chunks.size(); ++i) {
        const LegacyEntry& entry = file.legacyIndex[i];
        const ChunkAt& chunk = chunks[i];
        const std::string where = "idx1 entry " + std::to_string(i) + " (" + chunk.id + " at " +
                                  std::to_string(chunk.position) + "): ";
        if (entry.id != chunk.id)
            faults.push_back(where + "lists " + entry.id);
        if (std::uint64_t{entry.offset} + moviType != chunk.position)
            faults.push_back(where + "offset " + std::to_string(entry.offset) +
                             ", the chunk lies " + std::to_string(chunk.position - moviType) +
                             " past the movi list's type");
        if (entry.size != chunk.size)
            faults.push_back(where + "size " + std::to_string(entry.size));
        const StreamDeclared& stream = file.streams[static_cast<std::size_t>(StreamOf(chunk.id))];
        const bool key = stream.type == "auds" || chunk.id.compare(2, 2, "db") == 0;
        if (key && (entry.flags & 0x10u) == 0)
            faults.push_back(where + "no key flag");
    }

    std::uint64_t videoFrames = 0;
    bool videoMet = false;
    for (std::size_t i = 0; i < file.streams.size(); ++i) {
        const StreamDeclared& stream = file.streams[i];
        if (stream.type.empty()) {
            faults.push_back("stream list " + std::to_string(i) + " has no stream header");
            continue;
        }
        if (stream.type == "vids" && !videoMet) {
            videoMet = true;
            videoFrames = tallies[i].chunks;
        }
        if (std::string fault = LengthFault(i, stream, tallies[i]); !fault.empty())
            faults.push_back(std::move(fault));
    }
    if (file.mainHeaderFrames != videoFrames)
        faults.push_back("the main header counts " + std::to_string(file.mainHeaderFrames) +
                         " frames, the first video stream holds " + std::to_string(videoFrames));
    if (file.extendedHeader && file.extendedFrames != videoFrames)
        faults.push_back("the extended header counts " + std::to_string(file.extendedFrames) +
                         " frames, the first video stream holds " + std::to_string(videoFrames));
    return faults;
}

} // namespace test_support
