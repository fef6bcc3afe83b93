/*
 * Splits a run of chunks greedily into RIFF lists and works out where each will lie in the output
 * before anything is written. The planner prices every list with its headers and indexes as it
 * grows, and closes it once the next chunk would pass the target size. WriteOtherWriterLists later
 * copies by these ranges and shifts, so both must count the same bytes.
 */
#include "engine/other_writer_lists.h"

#include "engine/avi_format/chunk_layout.h"
#include "engine/extended_layout.h"

using namespace AVIFormat;

namespace {

// Each entry of a standard index chunk: offset and size.
constexpr std::uint64_t IndexEntryBytes = IndexEntrySize(IndexOfChunks, false);

} // namespace

// A stream without chunks in the range still costs a header, as it gets an empty index chunk.
std::uint64_t IndexChunkBytesOf(const std::vector<StreamChunk>& chunks, std::size_t first,
                                std::size_t end, std::size_t streams) {
    std::uint64_t entries = 0;
    for (std::size_t c = first; c < end; ++c)
        if (static_cast<std::size_t>(StreamNumber(chunks[c].id)) < streams)
            ++entries;
    return streams * IndexChunkHeaderSize + entries * IndexEntryBytes;
}

std::optional<OtherWriterLists> PlanOtherWriterLists(const OtherWriterData& data,
                                                     std::size_t streams) {
    const std::vector<StreamChunk>& chunks = data.chunks;
    if (chunks.empty())
        return std::nullopt;
    const std::uint64_t dataEnd = PaddedEnd(data.dataEnd);
    // A list ends in front of chunk `c`, or at the end of the data.
    const auto endOf = [&](std::size_t c) {
        // Bytes between two chunks therefore go with the list in front of them.
        return c < chunks.size() ? chunks[c].position : dataEnd;
    };
    OtherWriterLists lists;
    std::size_t first = 0;
    std::uint64_t outputEnd = 0;
    while (first < chunks.size()) {
        const bool firstList = lists.parts.empty();
        const std::uint64_t begin = firstList ? 0 : chunks[first].position;
        // Entries and index chunk headers are added as the list grows, chunk by chunk.
        std::uint64_t entries = 0;
        std::uint64_t legacyEntries = 0;
        const auto sizeFieldUpTo = [&](std::size_t end) {
            const std::uint64_t indexChunks =
                streams * IndexChunkHeaderSize + entries * IndexEntryBytes;
            // The header taken off is the RIFF list's own, which its size field leaves out; the
            // one added is the legacy index's.
            if (firstList)
                return endOf(end) + indexChunks + ChunkHeaderSize +
                       legacyEntries * Avi1IndexEntrySize - ChunkHeaderSize;
            return ExtensionListHeaderSize - ChunkHeaderSize + (endOf(end) - begin) + indexChunks;
        };
        std::size_t end = first;
        while (end < chunks.size()) {
            // The legacy index lists chunks of undeclared streams too; index chunks do not.
            const bool declared = static_cast<std::size_t>(StreamNumber(chunks[end].id)) < streams;
            entries += declared ? 1 : 0;
            ++legacyEntries;
            const std::uint64_t size = sizeFieldUpTo(end + 1);
            const bool taken = end > first;
            // A list's first chunk may pass the target but not the field's limit, so each list
            // takes at least one chunk and the outer loop advances.
            if (size > RiffSizeFieldLimit || (taken && size > RiffListTarget)) {
                entries -= declared ? 1 : 0;
                --legacyEntries;
                if (!taken)
                    return std::nullopt;
                break;
            }
            ++end;
            if (size > RiffListTarget)
                break;
        }
        OtherWriterPart part;
        part.begin = begin;
        part.end = endOf(end);
        part.firstChunk = first;
        part.endChunk = end;
        const std::uint64_t indexChunks = IndexChunkBytesOf(chunks, first, end, streams);
        if (firstList) {
            part.shift = 0;
            outputEnd = part.end + indexChunks + ChunkHeaderSize +
                        (end - first) * std::uint64_t{Avi1IndexEntrySize};
        } else {
            // With the output at 1200 and the list beginning at input byte 1000, the shift is 200
            // plus ExtensionListHeaderSize.
            part.shift = outputEnd + ExtensionListHeaderSize - begin;
            outputEnd = part.end + part.shift + indexChunks;
        }
        lists.parts.push_back(part);
        first = end;
    }
    lists.fileSize = outputEnd;
    return lists;
}
