#pragma once

#include "tests/support/byte_writer.h"
#include "tools/recording_writer/recorder_layout_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A screen recording in the recorder's layout, built in memory.
using RecordingLayout = ::RecorderLayout;
using FrameRecord = ::FrameRecord;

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

    const Bytes& Data() const { return bytes; }
    Bytes CutAt(std::size_t length) const;
    // The recording as a recorder leaves it that never wrote its header region: zeros
    // from behind the RIFF header up to the first frame, so no "vids" occurs.
    Bytes WithZeroedHeaders() const;

    const RecordingLayout& Layout() const { return layout; }
    std::uint64_t MovieStart() const { return recorder.MovieStart(); }
    std::uint64_t ColourTableLength() const;
    const std::vector<FrameRecord>& Frames() const { return recorder.Frames(); }
    const std::vector<std::uint64_t>& IndexChunkPositions() const {
        return recorder.IndexChunkPositions();
    }

private:
    RecordingLayout layout;
    Bytes bytes;
    RecorderLayoutWriter recorder;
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
