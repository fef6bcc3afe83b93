#include "bench/recording_generator.h"

#include "tools/recording_writer/recording_writer.h"

#include <algorithm>
#include <random>
#include <vector>

GeneratedRecording GenerateRecording(const std::filesystem::path& file,
                                     const GeneratorSettings& settings) {
    const std::uint32_t mean = settings.meanFrameSize;
    const std::uint32_t spread = std::max<std::uint32_t>(mean / 10, 1);
    const std::uint32_t perChunk = settings.framesPerIndexChunk;
    // A recorder reserves room for the super index up front, so L must hold one entry
    // per index chunk the whole file will have, plus the one a repair adds.
    const std::uint64_t maxChunks =
        settings.targetSize / (std::uint64_t{perChunk} * (mean - spread)) + 2;
    const std::uint64_t needed = std::max<std::uint64_t>(32 + 8 * perChunk, 32 + 16 * maxChunks);
    const std::uint32_t l = static_cast<std::uint32_t>((needed + 1023) / 1024 * 1024);

    std::vector<unsigned char> payload(mean + spread + 1);
    std::mt19937 random(12345);
    for (unsigned char& byte : payload)
        byte = static_cast<unsigned char>(random());
    std::uniform_int_distribution<std::uint32_t> sizes(mean - spread, mean + spread);

    RecordingFormat format;
    format.width = 1920;
    format.height = 1080;
    format.indexChunkLength = l;
    format.framesPerIndexChunk = perChunk;
    RecordingWriter out(file, format);
    GeneratedRecording result;
    result.indexChunkLength = l;
    std::uint64_t frameNumber = 0;
    while (out.Position() < settings.targetSize) {
        const bool key = frameNumber++ % settings.keyFrameInterval == 0;
        out.AddFrame(key, settings.sparse ? nullptr : payload.data(), sizes(random));
    }
    result.keptFrames = out.Frames();
    result.indexChunks = out.IndexChunks();
    // The repaired movie data ends behind the last frame, or where the last index chunk
    // began when no frame follows it.
    const std::uint64_t dataEnd = out.HasTailFrames() ? out.Position() : out.Position() - l;
    result.repairedSize = dataEnd + 8 + 16 * result.keptFrames;
    // Past one RIFF list the size follows the extended layout's plan; the tests check it.
    if (result.repairedSize - 8 > 0xFFFFFFFFu)
        result.repairedSize = 0;

    out.AddCutFrame(false, settings.sparse ? nullptr : payload.data(), mean, mean / 2);
    result.fileSize = out.Position();
    out.Close();
    return result;
}
