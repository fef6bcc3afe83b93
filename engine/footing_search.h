#pragma once

#include "engine/avi_format/chunk_reader.h"
#include "engine/avi_format/four_cc.h"
#include "engine/clip_mender_client.h"

#include <cstdint>
#include <istream>
#include <vector>

// The chunk ids a recording is known to use: those of video frames and standard index
// chunks, and whatever else the walk met in it before (audio blocks, junk). A header
// found past damage is believed only with one of these.
class CRecordingIds {
public:
    void Note(AVIFormat::FourCC id);
    bool Knows(AVIFormat::FourCC id) const noexcept;

private:
    // Enough for every stream a recording interleaves; a file that uses more ids than this
    // is walked as well, only its rarer ids do not count past damage.
    static constexpr std::size_t MaxNoted = 32;
    std::vector<AVIFormat::FourCC> noted;
};

// Whether four bytes can be a chunk id at all: letters, digits and spaces, not starting
// with a space. Zeros and the bytes of a payload seldom are.
bool IsChunkId(AVIFormat::FourCC id) noexcept;

// The scan's share of the file's progress, 0 to 50: never reported backwards, also when a
// search goes back over bytes the walk had already passed.
class CScanProgress {
public:
    CScanProgress(IClipMenderClient* progressClient, std::uint64_t fileSize) noexcept
        : client(progressClient), size(fileSize) {}
    // Reports `position` and polls; true when the client asks to stop.
    bool Reached(std::uint64_t position);

private:
    IClipMenderClient* client;
    std::uint64_t size;
    std::uint64_t furthest = 0;
};

struct FootingQuery {
    // First position looked at; candidates lie at even distances from it.
    std::uint64_t from = 0;
    std::uint64_t end = 0;
    // Complete frames at or after this position are data that a cut would drop.
    std::uint64_t droppedFrom = 0;
    // 0 while the walk has met no index chunk.
    std::uint32_t indexChunkLength = 0;
    // The sizes of the frames walked so far, both 0 while there were none.
    std::uint32_t smallestFrame = 0;
    std::uint32_t largestFrame = 0;
};

struct Footing {
    AVIFormat::SearchResult result = AVIFormat::SearchResult::NotFound;
    std::uint64_t position = 0;
    // Whether, without a footing, something that looks like a complete frame lies behind
    // `droppedFrom`: then the file holds more than its repaired copy.
    bool completeFrameSeen = false;
};

// Searches forward from damage for the next chunk header, in blocks, with progress and
// cancellation. A candidate counts only when a chain of headers checks out from it: ids
// of this recording, sizes that fit and that its frames have, and either three headers in a row, an
// intact index chunk, or a last chunk that ends at the end of the file or runs past it (a cut).
// Each candidate looks at no more than three headers, so a search costs a bounded number of reads
// for every position it passes, whatever the bytes.
Footing FindFooting(std::istream& input, const FootingQuery& query, const CRecordingIds& ids,
                    CScanProgress& progress);
