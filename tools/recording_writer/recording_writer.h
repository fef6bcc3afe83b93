#pragma once

#include "tools/recording_writer/file_sink.h"
#include "tools/recording_writer/recorder_layout_writer.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Writes a screen recording straight to disk the way the recorder lays it out while it
// is still recording (see RecorderLayout), with a "JUNK" placeholder where the super index
// will go. Only the frames since the last index chunk are held in memory, so recordings of
// any size can be made.
struct RecordingFormat {
    std::string codec = "MJPG"; // stream handler and compression
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 24;
    std::uint32_t indexChunkLength = 0; // L, even, at least 32 + 8 × N
    std::uint32_t framesPerIndexChunk = 100;
};

// The index chunk length a recorder reserves for a recording of `frames` frames. It
// reserves the room for its super index before the first frame: one entry per index chunk
// the whole recording will have, and one more for the chunk a repair adds behind the last
// of them; every index chunk has that same length, so it also holds one chunk's frames.
std::uint32_t IndexChunkLengthFor(std::uint64_t frames, std::uint32_t framesPerIndexChunk);

class RecordingWriter {
public:
    RecordingWriter(const std::filesystem::path& file, const RecordingFormat& format);

    // A null payload is left as a hole: the file takes no disk space for it and reads
    // as zeros there, so that recordings of many gigabytes cost little to make.
    void AddFrame(bool key, const void* payload, std::uint32_t size) {
        recorder.AddFrame(file, key, payload, size);
    }
    // A frame the recorder was writing when it stopped: its header and the first
    // `written` bytes of its payload.
    void AddCutFrame(bool key, const void* payload, std::uint32_t size, std::uint32_t written) {
        recorder.AddCutFrame(file, key, payload, size, written);
    }

    std::uint64_t Position() const { return file.Position(); }
    std::uint64_t Frames() const { return recorder.FrameCount(); }
    std::uint64_t IndexChunks() const { return recorder.IndexChunkCount(); }
    // Whether frames follow the last index chunk.
    bool HasTailFrames() const { return recorder.HasTailFrames(); }

    // Flushes the file to the disk and closes it; throws when that fails.
    void Close() { file.Close(); }

private:
    FileSink file;
    RecorderLayoutWriter recorder;
};
