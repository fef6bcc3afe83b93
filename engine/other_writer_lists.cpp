#include "engine/other_writer_lists.h"

#include "engine/avi_format/chunk_layout.h"

#include <limits>

using namespace AVIFormat;

namespace {

// A list is closed near 1 GiB, for the reasons the recorder's long recordings are (see
// extended_layout.cpp): readers of plain AVI see the first list alone, and many readers
// handle no list larger than that. A list passes it only where one chunk alone does, and
// never passes what its 32-bit size field holds.
constexpr std::uint64_t RiffTarget = std::uint64_t{1} << 30;
constexpr std::uint64_t SizeFieldLimit = std::numeric_limits<std::uint32_t>::max();
// "RIFF", size, "AVIX", "LIST", size, "movi".
constexpr std::uint64_t ExtensionHeaderSize = 24;
constexpr std::uint64_t IndexEntryBytes = 8;

} // namespace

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
            if (firstList)
                return endOf(end) + indexChunks + ChunkHeaderSize +
                       legacyEntries * Avi1IndexEntrySize - ChunkHeaderSize;
            return ExtensionHeaderSize - ChunkHeaderSize + (endOf(end) - begin) + indexChunks;
        };
        std::size_t end = first;
        while (end < chunks.size()) {
            const bool declared = static_cast<std::size_t>(StreamNumber(chunks[end].id)) < streams;
            entries += declared ? 1 : 0;
            ++legacyEntries;
            const std::uint64_t size = sizeFieldUpTo(end + 1);
            const bool taken = end > first;
            if (size > SizeFieldLimit || (taken && size > RiffTarget)) {
                entries -= declared ? 1 : 0;
                --legacyEntries;
                if (!taken)
                    return std::nullopt;
                break;
            }
            ++end;
            if (size > RiffTarget)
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
            part.shift = outputEnd + ExtensionHeaderSize - begin;
            outputEnd = part.end + part.shift + indexChunks;
        }
        lists.parts.push_back(part);
        first = end;
    }
    lists.fileSize = outputEnd;
    return lists;
}
