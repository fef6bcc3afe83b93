#pragma once

#include "tests/support/byte_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A screen recording as the recorder lays it out while it is still writing:
//
//   RIFF "AVI " / LIST hdrl / avih (stale) / LIST strl / strh, strf, an L-byte placeholder
//   / LIST odml / dmlh / LIST movi / an L-byte reserved chunk, frames, an "ix00" of
//   exactly L bytes after every N frames listing them, other chunks where added.
//
// All list sizes are 0, as a recorder that never closed the file leaves them.
struct RecordingLayout {
    std::uint32_t indexChunkLength = 256;  // L, even
    std::uint32_t framesPerIndexChunk = 0; // N; 0: the recorder wrote no index chunks
    std::string handler = "MJPG";
    std::string compression = "MJPG";
    std::int32_t width = 64;
    std::int32_t height = 48;
    std::uint16_t bitCount = 24;
    std::uint32_t clrUsed = 0;
    std::string placeholderId = "JUNK"; // "indx" makes a properly closed recording
    std::uint32_t headerSlack = 0;      // zero bytes between the odml and movi lists
};

struct FrameRecord {
    std::uint64_t position; // of the chunk header
    std::string id;
    std::uint32_t size; // payload size as written
    bool key;
};

class RecordingBuilder {
public:
    explicit RecordingBuilder(RecordingLayout layout = {});

    // A video frame "00db" (key) or "00dc"; an index chunk follows after every N frames.
    RecordingBuilder& AddFrame(bool key, const Bytes& payload);
    // `count` frames of `size` bytes with a recognisable pattern; every `keyEvery`-th is a
    // key frame.
    RecordingBuilder& AddFrames(std::size_t count, std::uint32_t size, std::size_t keyEvery = 10);
    // Any other chunk between frames (audio blocks, frames of another stream, junk). The
    // pad byte of an odd size is written.
    RecordingBuilder& AddChunk(const std::string& id, const Bytes& payload);

    const Bytes& Data() const { return writer.bytes; }
    Bytes CutAt(std::size_t length) const;
    // The recording as a recorder leaves it that never wrote its header region: zeros
    // from behind the RIFF header up to the first frame, so no "vids" occurs.
    Bytes WithZeroedHeaders() const;

    const RecordingLayout& Layout() const { return layout; }
    std::uint64_t MovieStart() const { return movieStart; }
    std::uint64_t ColourTableLength() const;
    const std::vector<FrameRecord>& Frames() const { return frames; }
    const std::vector<std::uint64_t>& IndexChunkPositions() const { return indexChunks; }

private:
    void WriteIndexChunk();

    RecordingLayout layout;
    ByteWriter writer;
    std::uint64_t movieStart = 0;
    std::vector<FrameRecord> frames;
    std::vector<std::uint64_t> indexChunks;
    std::vector<std::size_t> pendingFrames; // indexes into frames since the last index chunk
    std::uint64_t stretchStart = 0;         // first chunk since the last index chunk
};

// The usual input of a repair: `frames` frames with an index chunk after every fifth,
// the last frame cut short.
Bytes SmallCutOffRecording(std::size_t frames = 12, std::uint32_t frameSize = 100);

// `frames` frames of `frameSize` bytes with an index chunk of `length` bytes after every
// `framesPerChunk` of them.
RecordingBuilder IndexedRecording(std::uint32_t length, std::uint32_t framesPerChunk,
                                  std::size_t frames, std::uint32_t frameSize);

// A longer recording in the recorder's own rhythm: an index chunk of 1024 bytes after
// every hundredth frame.
RecordingBuilder LongRecording(std::size_t frames, std::uint32_t frameSize);

// Two frames, then index chunks of 32 bytes up to `fileSize`, each with a header that
// claims entries up to the end of the file: every claim fits in the rest of the file,
// none in its own chunk. Honouring such claims made memory grow with the square of the
// file's size.
Bytes IndexChunksEachClaimingTheRest(std::size_t fileSize);

// Payload of a recorder-codec key frame that carries the picture size.
Bytes TvkxFramePayload(std::int32_t width, std::int32_t height, std::uint32_t size = 128);
// A payload whose bytes tell frame `index` apart from every other.
Bytes PatternPayload(std::size_t index, std::uint32_t size);

} // namespace test_support
