#pragma once

#include "engine/avi_format/avi_records.h"
#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/four_cc.h"

#include <cstdint>
#include <vector>

// The standard index entries of the frames [first, last) as an index chunk with base offset
// `base` lists them: each offset counts from the base to the frame's payload, each size is
// the frame's as given, and the key flag is the legacy entry's.
inline std::vector<AVIFormat::IndexEntry> IndexEntriesOf(AVIFormat::Avi1Index::const_iterator first,
                                                         AVIFormat::Avi1Index::const_iterator last,
                                                         std::uint64_t base) {
    std::vector<AVIFormat::IndexEntry> entries;
    entries.reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) {
        AVIFormat::IndexEntry entry;
        entry.offset = first->chunkOffset + AVIFormat::ChunkHeaderSize - base;
        entry.size = first->chunkLength;
        entry.isKeyFrame = (first->flags & AVIFormat::Avi1FlagKeyframe) != 0;
        entries.push_back(entry);
    }
    return entries;
}

// The header of a standard index chunk of the recorder's video stream that lists
// `entries` frames from `base` on.
inline AVIFormat::IndexHeader StandardIndexHeader(std::size_t entries, std::uint64_t base) {
    AVIFormat::IndexHeader header;
    header.longsPerEntry = 2;
    header.indexType = AVIFormat::IndexOfChunks;
    header.is2Field = false;
    header.entriesInUse = static_cast<std::uint32_t>(entries);
    header.chunkId = AVIFormat::fourcc::KeyFrame;
    header.baseOffset = base;
    return header;
}
