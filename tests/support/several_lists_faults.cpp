#include "tests/support/several_lists_faults.h"

#include "tests/support/stream_rules.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace test_support {
namespace {

std::uint64_t End(const ListAt& list) {
    return list.position + 8 + list.size;
}

// The index chunk id that a stream's standard index chunks carry: "ix01" for stream 1.
std::string IndexChunkId(std::size_t stream) {
    return "ix" + std::string(1, static_cast<char>('0' + stream / 10)) +
           static_cast<char>('0' + stream % 10);
}

class Checker {
public:
    Checker(const AviFile& read, std::vector<std::string>& found) : file(read), faults(found) {}

    // The one movi list of each RIFF list; false where a RIFF list has none or several.
    bool FindMovieLists() {
        for (std::size_t k = 0; k < file.riffs.size(); ++k) {
            std::vector<const ListAt*> inside;
            for (const ListAt& movi : file.movieLists)
                if (movi.position > file.riffs[k].position && movi.position < End(file.riffs[k]))
                    inside.push_back(&movi);
            if (inside.size() != 1) {
                faults.push_back("RIFF list " + std::to_string(k) + " holds " +
                                 std::to_string(inside.size()) + " movi lists, not one");
                return false;
            }
            movies.push_back(inside[0]);
        }
        return true;
    }

    // Per RIFF list, the chunks of the declared streams in its movi list.
    void GatherChunks() {
        for (const ListAt* movi : movies)
            chunks.push_back(DeclaredChunks(file, *movi, faults));
        named.assign(file.standardIndexes.size(), false);
    }

    const std::vector<ChunkAt>& ChunksOfList(std::size_t k) const { return chunks[k]; }

    // Checks the super index of stream `i` and the index chunks it names; returns the
    // stream's chunks over every list and those of the first list.
    std::pair<StreamTally, StreamTally> Stream(std::size_t i) {
        const StreamDeclared& stream = file.streams[i];
        StreamTally total;
        StreamTally first;
        std::vector<std::vector<ChunkAt>> own(movies.size());
        for (std::size_t k = 0; k < movies.size(); ++k)
            for (const ChunkAt& chunk : chunks[k])
                if (static_cast<std::size_t>(StreamOf(chunk.id)) == i) {
                    own[k].push_back(chunk);
                    total.Add(chunk);
                    if (k == 0)
                        first.Add(chunk);
                }
        const std::string which = "stream " + std::to_string(i);
        if (!stream.hasSuperIndex) {
            faults.push_back(which + " has no super index");
            return {total, first};
        }
        const IndexHeader& header = stream.superIndexHeader;
        if (header.longsPerEntry != 4 || header.subType != 0 || header.type != 0)
            faults.push_back(which + "'s super index is no index of index chunks");
        if (header.entriesInUse != movies.size())
            faults.push_back(which + "'s super index has " + std::to_string(header.entriesInUse) +
                             " entries, the file has " + std::to_string(movies.size()) +
                             " RIFF lists");
        if (stream.superIndex.size() < header.entriesInUse)
            faults.push_back(which + "'s super index has room for " +
                             std::to_string(stream.superIndex.size()) + " of its entries");
        for (std::size_t k = 0; k < stream.superIndex.size() && k < movies.size(); ++k)
            SuperIndexEntryFaults(i, k, own[k]);
        return {total, first};
    }

    // An index chunk that no super index names is one that no reader finds.
    void UnnamedIndexChunks() {
        for (std::size_t x = 0; x < named.size(); ++x)
            if (!named[x])
                faults.push_back(file.standardIndexes[x].chunk.id + " at " +
                                 std::to_string(file.standardIndexes[x].chunk.position) +
                                 " is named by no super index");
    }

private:
    void SuperIndexEntryFaults(std::size_t i, std::size_t k, const std::vector<ChunkAt>& own) {
        const StreamDeclared& stream = file.streams[i];
        const SuperIndexEntry& entry = stream.superIndex[k];
        const std::string where = "stream " + std::to_string(i) + "'s super index entry " +
                                  std::to_string(k) + ": ";
        const auto found = std::find_if(
            file.standardIndexes.begin(), file.standardIndexes.end(),
            [&entry](const StandardIndexChunk& x) { return x.chunk.position == entry.offset; });
        if (found == file.standardIndexes.end()) {
            faults.push_back(where + "no index chunk in a movi list at " + std::to_string(entry.offset));
            return;
        }
        named[static_cast<std::size_t>(found - file.standardIndexes.begin())] = true;
        const StandardIndexChunk& index = *found;
        if (index.chunk.position < movies[k]->position || index.chunk.position >= End(*movies[k]))
            faults.push_back(where + "names an index chunk outside the movi list of RIFF list " +
                             std::to_string(k));
        if (index.chunk.id != IndexChunkId(i))
            faults.push_back(where + "names " + index.chunk.id + ", not " + IndexChunkId(i));
        if (std::uint64_t{entry.size} != std::uint64_t{index.chunk.size} + 8)
            faults.push_back(where + "size " + std::to_string(entry.size) + ", the index chunk takes " +
                             std::to_string(std::uint64_t{index.chunk.size} + 8));
        const std::uint64_t bytes = StandardIndexFaults(index, i, own);
        std::uint64_t duration = index.header.entriesInUse;
        if (stream.type == "auds" && stream.sampleSize != 0) {
            // The stream's length check says what is wrong with a block align of 0.
            if (stream.blockAlign == 0)
                return;
            if (bytes % stream.blockAlign != 0)
                faults.push_back(where + "its index chunk lists " + std::to_string(bytes) +
                                 " bytes, no whole number of blocks");
            duration = bytes / stream.blockAlign;
        }
        if (entry.duration != duration)
            faults.push_back(where + "duration " + std::to_string(entry.duration) +
                             ", its index chunk makes " + std::to_string(duration));
    }

    // The bytes that `index` lists.
    std::uint64_t StandardIndexFaults(const StandardIndexChunk& index, std::size_t i,
                                      const std::vector<ChunkAt>& own) {
        const std::string where = index.chunk.id + " at " + std::to_string(index.chunk.position) + ": ";
        const IndexHeader& header = index.header;
        if (header.longsPerEntry != 2 || header.subType != 0 || header.type != 1)
            faults.push_back(where + "no index of chunks");
        if (StreamOf(header.chunkId) != static_cast<int>(i))
            faults.push_back(where + "indexes " + header.chunkId + ", not chunks of stream " +
                             std::to_string(i));
        if (index.entries.size() < header.entriesInUse)
            faults.push_back(where + "has room for " + std::to_string(index.entries.size()) + " of " +
                             std::to_string(header.entriesInUse) + " entries");
        if (header.entriesInUse != own.size())
            faults.push_back(where + "lists " + std::to_string(header.entriesInUse) +
                             " chunks, the movi list holds " + std::to_string(own.size()) +
                             " of stream " + std::to_string(i));
        std::uint64_t bytes = 0;
        for (std::size_t j = 0; j < index.entries.size(); ++j) {
            const StandardIndexEntry& entry = index.entries[j];
            const std::uint32_t size = entry.size & 0x7FFFFFFFu;
            bytes += size;
            if (j >= own.size())
                continue;
            const std::uint64_t position = index.baseOffset + entry.offset;
            const std::string which = where + "entry " + std::to_string(j) + " ";
            if (position != own[j].position + 8)
                faults.push_back(which + "at " + std::to_string(position) + ", the chunk's payload at " +
                                 std::to_string(own[j].position + 8));
            if (size != own[j].size)
                faults.push_back(which + "size " + std::to_string(size) + ", the chunk's " +
                                 std::to_string(own[j].size));
            if ((entry.size & 0x80000000u) != 0 && MustBeKey(file.streams[i], own[j].id))
                faults.push_back(which + "(" + own[j].id + "): no key flag");
        }
        return bytes;
    }

    const AviFile& file;
    std::vector<std::string>& faults;
    std::vector<const ListAt*> movies;
    std::vector<std::vector<ChunkAt>> chunks;
    // Per index chunk of the file: a super index names it.
    std::vector<bool> named;
};

} // namespace

std::vector<std::string> SeveralListsStreamFaults(const AviFile& file) {
    std::vector<std::string> faults = file.faults;
    Checker checker(file, faults);
    if (!checker.FindMovieLists())
        return faults;
    MainHeaderStreamsFault(file, faults);
    checker.GatherChunks();
    LegacyIndexFaults(file, checker.ChunksOfList(0), file.movieLists[0], "the first movi list",
                      faults);

    std::vector<StreamTally> totals(file.streams.size());
    std::vector<StreamTally> firsts(file.streams.size());
    for (std::size_t i = 0; i < file.streams.size(); ++i)
        if (!file.streams[i].type.empty())
            std::tie(totals[i], firsts[i]) = checker.Stream(i);
    const std::size_t video = StreamLengthFaults(file, totals, faults);
    const std::uint64_t videoFrames = video < totals.size() ? totals[video].chunks : 0;
    const std::uint64_t videoFramesOfFirstList = video < firsts.size() ? firsts[video].chunks : 0;
    checker.UnnamedIndexChunks();
    if (file.mainHeaderFrames != videoFramesOfFirstList)
        faults.push_back("the main header counts " + std::to_string(file.mainHeaderFrames) +
                         " frames, the first video stream holds " +
                         std::to_string(videoFramesOfFirstList) + " in the first RIFF list");
    if (!file.extendedList || !file.extendedHeader)
        faults.push_back("no extended header in a LIST odml");
    else if (file.extendedFrames != videoFrames)
        faults.push_back("the extended header counts " + std::to_string(file.extendedFrames) +
                         " frames, the first video stream holds " + std::to_string(videoFrames));
    return faults;
}

} // namespace test_support
