#pragma once

#include "engine/avi_format/avi_records.h"
#include "engine/extended_layout.h"
#include "engine/other_writer_indexes.h"
#include "engine/other_writer_lists.h"
#include "engine/other_writer_scan.h"
#include "engine/repair_plan.h"

#include <cstdint>
#include <optional>
#include <vector>

// The values a repair passes from stage to stage. Each starts value-initialised for every
// repair, so nothing of one repair reaches the next.

// The recording's format as the header analysis reads or rebuilds it: what the repaired
// headers describe.
struct AnalysedFormat {
    AVIFormat::StreamFormat streamFormat;
    AVIFormat::FourCC codec = 0;
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t timeScale = 0;
};

// What the walk of the movie data found, and the plan for what the writer puts over the
// copied bytes.
struct ScanFindings {
    // Where the movie data starts: the first frame, or the slot in front of it.
    std::uint64_t movieStart = 0;
    // Every standard index chunk's length (the recorder gives them all one); 0 while none
    // was met and the writer has not computed one.
    std::uint32_t indexChunkLength = 0;
    // The recorder's index chunks as walked, and the frames of the tail behind the last of
    // them, by their offsets from the tail's first chunk.
    std::vector<AVIFormat::IndexEntry> superIndex;
    std::vector<AVIFormat::IndexEntry> tailIndex;
    // Where the kept movie data ends: a cut, or damage the search could not get past.
    std::uint64_t dataEnd = 0;
    // Every kept frame, in file order.
    AVIFormat::Avi1Index avi1Index;
    std::uint32_t frameCount = 0;
    std::uint32_t maxFrameSize = 0;
    // Whether what the scan dropped still holds complete frames: damage rather than a cut.
    bool recoverableDataDropped = false;
    // The movie data holds chunks of streams that the repaired file does not declare
    // (audio between the frames): the copy keeps them, but no player plays them.
    bool undeclaredStreamData = false;
    // What the writer puts over the copied bytes where the scan got past damage.
    RepairPlan plan;
    // Of another writer's file whose header list can be walked: its movie data as walked.
    std::optional<OtherWriterData> otherWriter;
    // Of such a file laid out in several RIFF lists: the index chunks of the lists its
    // writer closed.
    WriterIndexes writerIndexes;
    // The repaired file's size as the scan foresees it, for the writer's progress.
    std::uint64_t projectedOutputSize = 0;
};

// The repaired file's headers and layout, as the writer decides them.
struct OutputLayout {
    AVIFormat::MainAviHeader mainHeader;
    AVIFormat::StreamHeader streamHeader;
    std::uint32_t extendedTotalFrames = 0;
    // Whether the repaired file takes more than one RIFF list, and how they are laid out.
    bool extended = false;
    ExtendedLayout extendedLayout;
    // Another writer's file of one RIFF list too large for it, laid out in several. The
    // scan decides it, as it decides whether such a file can be repaired at all.
    std::optional<OtherWriterLists> otherWriterLists;
    // Of such a file whose stream lists had no room for their super indexes: its header
    // list laid out anew to make that room, the bytes in front of the movi list.
    std::vector<std::uint8_t> headerWithRooms;
};
