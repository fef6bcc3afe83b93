/*
 * Walks an AVI file by its chunk headers into an AviFile, then checks the indexes and header
 * counts against the chunks that were met. Source reads the bytes, and Walker descends from each
 * RIFF list through the nested lists, filling the result as it goes. Disagreements are gathered as
 * text in faults, while a file that cannot be opened or measured throws. ReadAviFile has to run
 * first, since IndexFaults and StreamFaults work on its result. IndexFaults also opens the file
 * again to follow the super index to its index chunks; StreamFaults needs the AviFile alone.
 */
#include "tests/support/avi_reader.h"

#include "tests/support/several_lists_faults.h"
#include "tests/support/stream_rules.h"

#include "engine/avi_format/little_endian.h"

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace test_support {
namespace {

// Owns one read-only descriptor and reads little-endian numbers and chunk ids at absolute file
// positions. The number and id readers report no failure: a field that lies past the end of the
// file comes back as zero.
class Source {
public:
    explicit Source(const std::filesystem::path& path)
        : handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (handle < 0 || ::fstat(handle, &info) != 0)
            throw std::runtime_error("cannot read " + path.string());
        // Taken once, when the file is opened; every later bounds check relies on it.
        size = static_cast<std::uint64_t>(info.st_size);
    }
    ~Source() { ::close(handle); }
    // A copy would close the same descriptor a second time.
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // False when the range ends past the file, with bytes left untouched, or when pread delivers
    // fewer bytes than asked. pread takes its position as an argument, so reads share no file
    // offset and may come in any order.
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
    // The result has four characters even when they are zeros, so callers may index it or take its
    // prefix without checking its length.
    std::string Id(std::uint64_t position) const {
        char id[4] = {};
        Read(position, id, 4);
        return std::string(id, 4);
    }

    std::uint64_t size = 0;

private:
    // The buffer starts zeroed and is loaded as eight bytes whatever the width, so the bytes above
    // a narrow field count as zero: the two bytes 10 02 give 0x0210.
    std::uint64_t Le(std::uint64_t position, std::size_t width) const {
        std::uint8_t bytes[8] = {};
        Read(position, bytes, width);
        return AVIFormat::LoadLittleEndian<std::uint64_t>(bytes);
    }

    int handle;
};

// Chunks start on even offsets, so an odd size is followed by one pad byte: 5 takes 6 bytes, 6
// takes 6. Widening before the addition keeps 0xFFFFFFFF from wrapping to 0.
std::uint64_t Rounded(std::uint32_t size) {
    return std::uint64_t{size} + (size & 1u);
}

// A repaired file declares one video stream, stream 0: chunks of any other are no frames
// of it, and its indexes do not list them.
bool IsFrameId(const std::string& id) {
    return id.size() == 4 && id[0] == '0' && id[1] == '0' && id[2] == 'd' &&
           (id[3] == 'b' || id[3] == 'c');
}

// Recursive descent over lists: Children hands a nested list to List, which calls Children again
// for its contents, and any other chunk to Chunk. The parent's label, such as "LIST strl", travels
// along so that Chunk can tell where it stands.
class Walker {
public:
    Walker(const Source& source, AviFile& file) : in(source), out(file) {}

    // The chunks from `begin` up to exactly `end`, and the lists among them.
    void Children(std::uint64_t begin, std::uint64_t end, const std::string& parent) {
        std::uint64_t at = begin;
        while (at + 8 <= end) {
            const std::string id = in.Id(at);
            const std::uint32_t size = in.U32(at + 4);
            // The 8-byte header, then the padded payload: a chunk at 100 of size 5 is followed by
            // one at 114.
            const std::uint64_t next = at + 8 + Rounded(size);
            // Once a size overruns the parent there is no telling where the next header lies, so
            // the rest of this parent is not walked.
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
        // The loop also stops when fewer than 8 bytes are left, too few for a header; a
        // well-formed parent ends exactly where its last chunk does.
        if (at != end)
            Fault(parent + " ends " + std::to_string(end - at) + " bytes after its last chunk");
    }

    void Fault(const std::string& text) { out.faults.push_back(text); }

private:
    void List(std::uint64_t at, std::uint32_t size, const std::string& type) {
        // A movi list is walked flat here rather than through Children: its chunks are recorded,
        // not interpreted, and a list nested in it would be recorded as one chunk with the id
        // "LIST".
        if (type == "movi") {
            out.movieLists.push_back({at, type, size});
            const std::uint64_t end = at + 8 + size;
            // Skips the 8-byte list header and the 4-byte type to reach the first chunk.
            for (std::uint64_t c = at + 12; c + 8 <= end;) {
                const std::uint32_t chunkSize = in.U32(c + 4);
                out.movieChunks.push_back({c, in.Id(c), chunkSize});
                if (out.movieChunks.back().id.compare(0, 2, "ix") == 0)
                    StandardIndex(out.movieChunks.back());
                // The chunk is already recorded at this point, so one that overruns the list still
                // appears in movieChunks beside its fault. Overrunning also ends the loop.
                c += 8 + Rounded(chunkSize);
                if (c > end)
                    Fault("a chunk runs past the end of the movi list at " + std::to_string(at));
                else if (c + 8 > end && c != end)
                    Fault("the movi list at " + std::to_string(at) + " ends inside a chunk header");
            }
            return;
        }
        // Added before the children are walked, because the strh, strf and indx chunks inside fill
        // in streams.back().
        if (type == "strl")
            out.streams.emplace_back();
        if (type == "odml")
            out.extendedList = true;
        Children(at + 12, at + 8 + size, "LIST " + type);
    }

    // Payload fields are read at at + 8 plus their offset in the structure. A payload that is too
    // short is reported by Least, but its fields are read all the same.
    void Chunk(std::uint64_t at, const std::string& id, std::uint32_t size,
               const std::string& parent) {
        if (id == "avih") {
            Least(id, size, 56);
            out.mainHeaderFrames = in.U32(at + 8 + 16);
            out.mainHeaderStreams = in.U32(at + 8 + 24);
        } else if (id == "strh") {
            Least(id, size, 48);
            // Set before the parent is checked, so the last stream header of the file wins,
            // wherever it stands.
            out.streamLength = in.U32(at + 8 + 32);
            if (parent != "LIST strl" || out.streams.empty()) {
                Fault("a stream header outside a stream list, at " + std::to_string(at));
                return;
            }
            StreamDeclared& stream = out.streams.back();
            // An empty type means that no header was met yet. A second header is reported and then
            // replaces the first one's values.
            if (!stream.type.empty())
                Fault("a second stream header in one stream list, at " + std::to_string(at));
            stream.type = in.Id(at + 8);
            stream.length = in.U32(at + 8 + 32);
            stream.sampleSize = in.U32(at + 8 + 44);
        } else if (id == "strf" && parent == "LIST strl" && !out.streams.empty()) {
            StreamDeclared& stream = out.streams.back();
            // The type decides whether the format is read as audio, so a format that comes before
            // its header leaves blockAlign at 0.
            if (stream.type.empty())
                Fault("a stream format before its stream header, at " + std::to_string(at));
            if (stream.type == "auds") {
                // The block align is the two bytes at offset 12, hence 14 bytes at least.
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
                // Entries follow the 8-byte chunk header and 24 bytes of index header, 16 bytes
                // each: entry 0 at at + 32, entry 1 at at + 48. This list joins the entries of all
                // streams for IndexFaults; the stream's own copy is made below.
                const std::uint64_t entry = at + 32 + 16 * std::uint64_t{i};
                out.superIndex.push_back({in.U64(entry), in.U32(entry + 8), in.U32(entry + 12)});
            }
            if (parent == "LIST strl" && !out.streams.empty())
                StreamSuperIndex(at, size, out.streams.back());
        } else if (id == "idx1") {
            // The trailing space belongs to the four-character type "AVI ".
            if (parent != "RIFF AVI ")
                Fault("idx1 outside the first RIFF list");
            // Whole 16-byte entries only; a remainder is dropped. The fields lie in the order of
            // LegacyEntry: id, flags, offset, size.
            for (std::uint32_t i = 0; i < size / 16; ++i) {
                const std::uint64_t entry = at + 8 + 16 * std::uint64_t{i};
                out.legacyIndex.push_back(
                    {in.Id(entry), in.U32(entry + 4), in.U32(entry + 8), in.U32(entry + 12)});
            }
        }
    }

    IndexHeader ReadIndexHeader(std::uint64_t at) const {
        IndexHeader header;
        header.longsPerEntry = in.U16(at + 8);
        std::uint8_t types[2] = {};
        // Two separate one-byte fields, the subtype first, so they are read as bytes and not as
        // one 16-bit number.
        in.Read(at + 10, types, 2);
        header.subType = types[0];
        header.type = types[1];
        header.entriesInUse = in.U32(at + 12);
        header.chunkId = in.Id(at + 16);
        return header;
    }

    // Entries past the chunk's end are left out: the checks count them as missing rather
    // than read whatever follows the chunk.
    void StreamSuperIndex(std::uint64_t at, std::uint32_t size, StreamDeclared& stream) {
        if (stream.hasSuperIndex)
            Fault("a second super index in one stream list, at " + std::to_string(at));
        // A second super index is reported and then replaces the header and entries of the first.
        stream.hasSuperIndex = true;
        stream.superIndexHeader = ReadIndexHeader(at);
        stream.superIndex.clear();
        // The size counts the 24 header bytes but not the chunk header. A size of 56 has room for
        // (56 - 24) / 16 = 2 entries, so a claim of 3 keeps 2. The test for less than 24 keeps the
        // unsigned subtraction from wrapping.
        const std::uint64_t room = size < 24 ? 0 : (size - 24) / 16;
        for (std::uint64_t i = 0; i < room && i < stream.superIndexHeader.entriesInUse; ++i) {
            const std::uint64_t entry = at + 32 + 16 * i;
            stream.superIndex.push_back({in.U64(entry), in.U32(entry + 8), in.U32(entry + 12)});
        }
    }

    // Read at once: such a chunk of a file past 1 GiB lists thousands of chunks.
    void StandardIndex(const ChunkAt& chunk) {
        StandardIndexChunk index{chunk, ReadIndexHeader(chunk.position), in.U64(chunk.position + 20), {}};
        const std::uint64_t room = chunk.size < 24 ? 0 : (chunk.size - 24) / 8;
        // Bounded by the chunk's own size as well as by its count, so an inflated count does not
        // enlarge the buffer. A size of 48 allows (48 - 24) / 8 = 3 entries, 24 bytes.
        std::vector<std::uint8_t> entries(8 * std::min<std::uint64_t>(room, index.header.entriesInUse));
        // When the entries reach past the end of the file, none are kept, rather than a run of
        // zero entries.
        if (!in.Read(chunk.position + 32, entries.data(), entries.size()))
            entries.clear();
        for (std::size_t e = 0; e < entries.size(); e += 8)
            index.entries.push_back({AVIFormat::LoadLittleEndian<std::uint32_t>(&entries[e]),
                                     AVIFormat::LoadLittleEndian<std::uint32_t>(&entries[e + 4])});
        out.standardIndexes.push_back(std::move(index));
    }

    // A header shorter than the fields read from it.
    void Least(const std::string& id, std::uint32_t size, std::uint32_t least) {
        if (size < least)
            Fault(id + " of " + std::to_string(size) + " bytes, short of " + std::to_string(least));
    }

    // Both are references, so the source and the result must outlive the walker.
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
        // The first list must be of type "AVI " and each later one "AVIX". Anything else where a
        // list should begin, trailing bytes included, ends the walk.
        if (id != "RIFF" || type != (first ? "AVI " : "AVIX")) {
            walker.Fault("no RIFF list where one should begin, at " + std::to_string(at));
            break;
        }
        // Recorded before its length is checked, so a truncated list still counts in riffs
        // although its contents are not walked.
        file.riffs.push_back({at, type, size});
        const std::uint64_t end = at + 8 + std::uint64_t{size};
        if (end > in.size) {
            walker.Fault("RIFF " + type + " at " + std::to_string(at) + " runs past the file");
            break;
        }
        walker.Children(at + 12, end, "RIFF " + type);
        // No pad byte is allowed for: the next list must begin exactly where this one's size ends.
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

// A leading digit marks stream data, which leaves out "ix00" and "JUNK".
std::vector<ChunkAt> StreamDataChunks(const AviFile& file) {
    std::vector<ChunkAt> chunks;
    for (const ChunkAt& chunk : file.movieChunks)
        if (chunk.id[0] >= '0' && chunk.id[0] <= '9')
            chunks.push_back(chunk);
    return chunks;
}

// The path must name the file that was parsed into file, since offsets from that parse are
// followed in it here.
std::vector<std::string> IndexFaults(const std::filesystem::path& path, const AviFile& file) {
    const Source in(path);
    std::vector<std::string> faults = file.faults;
    const std::vector<ChunkAt> frames = Frames(file);
    const auto where = [](std::size_t i) { return " (frame " + std::to_string(i) + ")"; };

    // Runs on across all index chunks, so the nth entry overall is held against the nth frame; an
    // omitted or repeated entry shifts every comparison after it.
    std::size_t listed = 0;
    for (const SuperIndexEntry& chunk : file.superIndex) {
        // The super index points at the chunk header and its size includes those 8 bytes: a chunk
        // whose own size is 248 must be listed as 256.
        if (in.Id(chunk.offset).substr(0, 2) != "ix" || in.U32(chunk.offset + 4) + 8 != chunk.size) {
            faults.push_back("no index chunk of the super index's size at " +
                             std::to_string(chunk.offset));
            // listed stays where it was, so the next index chunk is compared with the frames this
            // one should have covered.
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
            // Entries point at the payload, while ChunkAt holds the header's position 8 bytes
            // earlier: base 4096 and offset 12 give 4100.
            const std::uint64_t position = base + in.U32(entry) - 8;
            const std::uint32_t rawSize = in.U32(entry + 4);
            // Stops at the first surplus entry: there is no frame to compare it with, and one
            // fault stands for all the rest.
            if (listed >= frames.size()) {
                faults.push_back("the index chunks list more frames than the file holds");
                return faults;
            }
            const ChunkAt& frame = frames[listed];
            if (position != frame.position)
                faults.push_back("standard index entry at " + std::to_string(position) +
                                 ", frame at " + std::to_string(frame.position) + where(listed));
            const std::uint32_t size = rawSize & 0x7FFFFFFFu;
            // The size may be given with or without the pad byte: a frame of 5 bytes passes as 5
            // or 6.
            if (size != frame.size && size != Rounded(frame.size))
                faults.push_back("standard index size " + std::to_string(size) + where(listed));
            // A clear top bit means a key frame, expected of "00db" and of no "00dc". So
            // 0x80000400 is a 1024-byte frame that is no key frame, right only for "00dc".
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
    // Frames are in file order, so those of the first list form a prefix and counting can stop at
    // the first one beyond it.
    while (inFirstList < frames.size() && frames[inFirstList].position < firstListEnd)
        ++inFirstList;
    if (file.legacyIndex.size() != inFirstList)
        faults.push_back("idx1 lists " + std::to_string(file.legacyIndex.size()) + " frames, the "
                         "first RIFF list holds " + std::to_string(inFirstList));
    for (std::size_t i = 0; i < file.legacyIndex.size() && i < inFirstList; ++i) {
        const LegacyEntry& entry = file.legacyIndex[i];
        // Offsets are compared as absolute file positions of the chunk header, and the flags must
        // be exactly 0x10 for "00db" and anything else for "00dc".
        if (entry.offset != frames[i].position || entry.id != frames[i].id ||
            (entry.flags == 0x10) != (frames[i].id == "00db"))
            faults.push_back("idx1 entry" + where(i));
    }
    // Without an extended header its count stays 0, so a file that has frames is then reported
    // here.
    for (const std::uint32_t count : {file.mainHeaderFrames, file.streamLength, file.extendedFrames})
        if (count != frames.size())
            faults.push_back("a header counts " + std::to_string(count) + " frames of " +
                             std::to_string(frames.size()));
    return faults;
}

std::vector<std::string> StreamFaults(const AviFile& file) {
    if (file.riffs.size() > 1)
        return SeveralListsStreamFaults(file);
    std::vector<std::string> faults = file.faults;
    if (file.riffs.size() != 1)
        faults.push_back(std::to_string(file.riffs.size()) + " RIFF lists, not one");
    // The checks below measure against the one movi list, so with none or several there is nothing
    // definite to compare.
    if (file.movieLists.size() != 1) {
        faults.push_back(std::to_string(file.movieLists.size()) + " movi lists, not one");
        return faults;
    }
    MainHeaderStreamsFault(file, faults);

    const std::vector<ChunkAt> chunks = DeclaredChunks(file, file.movieLists[0], faults);
    std::vector<StreamTally> tallies(file.streams.size());
    // The stream number indexes tallies without a check, so the loop runs over the result of
    // DeclaredChunks and not over every movie chunk.
    for (const ChunkAt& chunk : chunks)
        tallies[static_cast<std::size_t>(StreamOf(chunk.id))].Add(chunk);
    LegacyIndexFaults(file, chunks, file.movieLists[0], "the movi list", faults);

    const std::size_t video = StreamLengthFaults(file, tallies, faults);
    // An index past the tallies stands for no video stream, and the headers must then count 0
    // frames.
    const std::uint64_t videoFrames = video < tallies.size() ? tallies[video].chunks : 0;
    if (file.mainHeaderFrames != videoFrames)
        faults.push_back("the main header counts " + std::to_string(file.mainHeaderFrames) +
                         " frames, the first video stream holds " + std::to_string(videoFrames));
    // Checked only where the header was met, unlike in IndexFaults.
    if (file.extendedHeader && file.extendedFrames != videoFrames)
        faults.push_back("the extended header counts " + std::to_string(file.extendedFrames) +
                         " frames, the first video stream holds " + std::to_string(videoFrames));
    return faults;
}

} // namespace test_support
