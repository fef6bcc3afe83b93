#pragma once

#include "tools/recording_writer/byte_sink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A screen recording as the recorder lays it out while it is still writing:
//
//   RIFF "AVI " / LIST hdrl / avih (stale) / LIST strl / strh, strf (and its colour table),
//   an L-byte placeholder / LIST odml / dmlh / LIST movi / an L-byte reserved chunk, frames
//   "00db"/"00dc", an "ix00" of exactly L bytes after every N frames listing them, other
//   chunks where added.
//
// All list sizes are 0, as the recorder leaves them until it closes the file.
struct RecorderLayout {
    std::uint32_t indexChunkLength = 256;  // L: even, at least 8, and 32 + 8 × N when N > 0
    std::uint32_t framesPerIndexChunk = 0; // N; 0: the recorder wrote no index chunks
    std::string handler = "MJPG";          // of the stream header
    std::string compression = "MJPG";      // of the bitmap header
    std::int32_t width = 64;
    std::int32_t height = 48;
    std::uint16_t bitCount = 24;
    // The bitmap header's image size. Unset: three bytes a pixel whatever the bit count, as
    // the test fixtures have always written it.
    std::optional<std::uint32_t> imageSize = std::nullopt;
    std::uint32_t clrUsed = 0;
    // The bytes behind the bitmap header (A0 A1 A2 ...). Unset: three masks for bit fields,
    // else `clrUsed` entries.
    std::optional<std::uint32_t> colourTableLength = std::nullopt;
    std::string placeholderId = "JUNK"; // "indx" makes a properly closed recording
    std::uint32_t headerSlack = 0;      // zero bytes between the odml and movi lists
    // The header list declares a second stream, 16-bit stereo PCM at 44.1 kHz, whose
    // blocks ("01wb") the caller adds between the frames.
    bool audioStream = false;
};

std::uint32_t ColourTableLengthOf(const RecorderLayout& layout);

struct FrameRecord {
    std::uint64_t position; // of the chunk header
    std::string id;
    std::uint32_t size; // payload size as written
    bool key;
};

// Writes the layout to a sink that the caller passes to every call, so that a caller
// that holds both stays a plain value.
class RecorderLayoutWriter {
public:
    // What is remembered of the frames and index chunks written: the counts always, every
    // position only when asked for, as a recording of many gigabytes has too many of them.
    enum class Positions { Forget, Keep };

    // Writes everything in front of the first frame. Throws std::invalid_argument when L
    // cannot hold a chunk header or N frames.
    RecorderLayoutWriter(ByteSink& sink, const RecorderLayout& layout,
                         Positions positions = Positions::Forget);

    // A video frame "00db" (key) or "00dc"; an index chunk follows after every N frames.
    // A null payload is left as a hole, as in AddChunk. Returns the frame's position.
    std::uint64_t AddFrame(ByteSink& sink, bool key, const void* payload, std::uint32_t size);
    // Any other chunk between frames (audio blocks, frames of another stream, junk). A
    // chunk of odd size is followed by its pad byte; a null payload is left as a hole, its
    // pad byte with it.
    void AddChunk(ByteSink& sink, std::string_view id, const void* payload, std::uint32_t size);
    // A frame the recorder was writing when it stopped: its header and the first `written`
    // bytes of its payload.
    void AddCutFrame(ByteSink& sink, bool key, const void* payload, std::uint32_t size,
                     std::uint32_t written);

    std::uint64_t MovieStart() const { return movieStart; }
    std::uint64_t FrameCount() const { return frameCount; }
    std::uint64_t IndexChunkCount() const { return indexChunkCount; }
    // Whether frames follow the last index chunk.
    bool HasTailFrames() const { return !pending.empty(); }
    // Empty unless the positions are kept.
    const std::vector<FrameRecord>& Frames() const { return frames; }
    const std::vector<std::uint64_t>& IndexChunkPositions() const { return indexChunks; }

private:
    struct PendingFrame {
        std::uint64_t position;
        std::uint32_t size;
        bool key;
    };

    void WriteHeaders(ByteSink& sink, const RecorderLayout& layout);
    void WriteIndexChunk(ByteSink& sink);

    std::uint32_t indexChunkLength;
    std::uint32_t framesPerIndexChunk;
    bool keepPositions;
    std::uint64_t movieStart = 0;
    std::uint64_t stretchStart = 0; // the first chunk since the last index chunk
    std::vector<PendingFrame> pending;
    std::uint64_t frameCount = 0;
    std::uint64_t indexChunkCount = 0;
    std::vector<FrameRecord> frames;
    std::vector<std::uint64_t> indexChunks;
};
