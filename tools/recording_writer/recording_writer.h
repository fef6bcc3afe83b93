#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Writes a screen recording straight to disk the way the recorder lays it out while it
// is still recording: headers with an L-byte placeholder where the super index will go,
// a movi list that opens with an L-byte reserved chunk, frames "00db"/"00dc", and an
// "ix00" of exactly L bytes after every N frames that lists them. List sizes stay 0, as
// the recorder leaves them until it closes the file. Only the frames since the last
// index chunk are held in memory, so recordings of any size can be made.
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
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // A null payload is left as a hole: the file takes no disk space for it and reads
    // as zeros there, so that recordings of many gigabytes cost little to make.
    void AddFrame(bool key, const void* payload, std::uint32_t size);
    // A frame the recorder was writing when it stopped: its header and the first
    // `written` bytes of its payload.
    void AddCutFrame(bool key, const void* payload, std::uint32_t size, std::uint32_t written);

    std::uint64_t Position() const { return position; }
    std::uint64_t Frames() const { return frames; }
    std::uint64_t IndexChunks() const { return indexChunks; }
    // Whether frames follow the last index chunk.
    bool HasTailFrames() const { return !pending.empty(); }

    // Flushes the file to the disk and closes it; throws when that fails.
    void Close();

private:
    struct PendingFrame {
        std::uint64_t position;
        std::uint32_t size;
        bool key;
    };

    void WriteHeaders(const RecordingFormat& format);
    void WriteIndexChunk();
    RecordingWriter& Raw(const void* data, std::size_t count);
    RecordingWriter& Payload(const void* data, std::size_t count);
    RecordingWriter& U8(std::uint8_t v) { return Raw(&v, 1); }
    RecordingWriter& U16(std::uint16_t v) { return Le(v, 2); }
    RecordingWriter& U32(std::uint32_t v) { return Le(v, 4); }
    RecordingWriter& U64(std::uint64_t v) { return Le(v, 8); }
    RecordingWriter& FourCC(const std::string& code) { return Raw(code.data(), 4); }
    RecordingWriter& Zeros(std::size_t count);
    RecordingWriter& Le(std::uint64_t v, int width);

    std::FILE* file;
    std::uint64_t position = 0;
    std::uint32_t indexChunkLength;
    std::uint32_t framesPerIndexChunk;
    std::vector<PendingFrame> pending;
    std::uint64_t stretchStart = 0;
    std::uint64_t frames = 0;
    std::uint64_t indexChunks = 0;
};
