// Writes the fuzzer's seed corpus: every recorder layout the engine tests build, each cut
// at chunk boundaries, just inside and just past them, and at even steps in between, so
// that the fuzzer starts from inputs that already reach the scan and the writer.

#include "tests/support/other_writer_file.h"
#include "tests/support/recording_builder.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace test_support;

namespace {

RecordingLayout Layout(std::uint32_t length, std::uint32_t framesPerIndexChunk) {
    RecordingLayout layout;
    layout.indexChunkLength = length;
    layout.framesPerIndexChunk = framesPerIndexChunk;
    return layout;
}

struct Seed {
    std::string name;
    RecordingBuilder builder;
};

RecordingLayout Recorder(RecordingLayout layout) {
    layout.handler = "TVKX";
    layout.compression = "TVKX";
    return layout;
}

std::deque<Seed> Recordings() {
    // A deque: the builders handed out stay where they are while more are added.
    std::deque<Seed> seeds;
    const auto add = [&seeds](const char* name,
                              const RecordingLayout& layout) -> RecordingBuilder& {
        seeds.push_back({name, RecordingBuilder(layout)});
        return seeds.back().builder;
    };
    add("plain", Layout(256, 0)).AddFrames(6, 40);
    add("indexed", Layout(128, 5)).AddFrames(12, 100);
    add("long-index", Layout(1024, 100)).AddFrames(130, 16);
    add("short-index", Layout(64, 4)).AddFrames(10, 30, 3);

    RecordingLayout intact;
    intact.placeholderId = "indx";
    add("intact", intact).AddFrames(3, 20);

    RecordingLayout colours = Layout(256, 3);
    colours.clrUsed = 16;
    colours.bitCount = 8;
    add("colour-table", colours).AddFrames(7, 25);

    add("recorder", Recorder(Layout(256, 10)))
        .AddFrame(true, TvkxFramePayload(1280, 720))
        .AddFrames(13, 60);

    RecordingBuilder& withAudio = add("audio", Recorder(Layout(1024, 4)));
    for (std::size_t i = 0; i < 9; ++i)
        withAudio.AddFrames(1, 80).AddChunk("01wb", PatternPayload(1000 + i, 51));

    add("other-chunks", Layout(256, 0))
        .AddFrames(2, 30)
        .AddChunk("01wb", Bytes(33, 7))
        .AddChunk("JUNK", Bytes(10, 0))
        .AddChunk("01db", Bytes(20, 1))
        .AddFrames(2, 31);

    RecordingLayout oddGap = Layout(128, 0);
    oddGap.headerSlack = 1;
    add("odd-gap", oddGap).AddFrames(4, 20);

    RecordingLayout shifted = Layout(128, 2);
    shifted.headerSlack = 2;
    add("slack", shifted).AddFrames(5, 20);

    RecordingLayout picture = Layout(512, 10);
    picture.width = 160;
    picture.height = 120;
    add("picture", picture).AddFrames(25, 50);
    return seeds;
}

// The header region of a recording whose headers were never written; the format has to
// be rebuilt from the first recorder frame.
Seed ZeroedHeaders() {
    Seed seed{"zeroed-headers", RecordingBuilder(Layout(256, 0))};
    seed.builder.AddFrame(true, TvkxFramePayload(640, -480)).AddFrames(3, 200);
    return seed;
}

// Damage that once took memory or time out of proportion to the file, each as large as the
// fuzzer takes an input (64 KiB), so that its mutations start from there. Were the index
// claims honoured again, the legacy index alone would grow to 130 MB, past the fuzzer's
// limit of 64 MiB for one allocation, and the run would stop at the seed.
std::vector<std::pair<std::string, Bytes>> DamagedShapes() {
    constexpr std::size_t Size = 64 << 10;
    std::vector<std::pair<std::string, Bytes>> shapes;
    shapes.emplace_back("index-chunks-claiming-the-rest", IndexChunksEachClaimingTheRest(Size));

    RecordingBuilder colours(Layout(128, 5));
    Bytes manyColours = colours.AddFrames(12, 100).Data();
    const std::string strf = "strf";
    const auto format =
        std::search(manyColours.begin(), manyColours.end(), strf.begin(), strf.end());
    // biClrUsed of a colour table of 4 GiB, behind a format chunk of 40 bytes.
    *(format + 8 + 32 + 3) = 0x40;
    shapes.emplace_back("colour-table-beyond-its-chunk", manyColours);

    // A preallocated file's tail of zeros, damage that the search passes to the end.
    RecordingBuilder tail(Layout(128, 5));
    Bytes zeroTail = tail.AddFrames(12, 100).Data();
    zeroTail.resize(Size);
    shapes.emplace_back("zero-tail", zeroTail);

    // Damage the walk gets past: a frame size past the end inside a stretch an index chunk
    // lists and one behind the last index chunk, and zeros over an index chunk.
    RecordingBuilder damaged(Layout(128, 5));
    damaged.AddFrames(23, 100);
    ByteWriter sizes;
    sizes.bytes = damaged.CutAt(damaged.Data().size() - 10);
    sizes.PatchU32(damaged.Frames()[7].position + 4, 0x7FFFFFF0);
    sizes.PatchU32(damaged.Frames()[21].position + 4, 0x7FFFFFF0);
    shapes.emplace_back("damaged-frame-sizes", sizes.bytes);
    Bytes swallowed = damaged.Data();
    const std::uint64_t zerosFrom = damaged.Frames()[9].position + 50;
    std::fill(swallowed.begin() + static_cast<std::ptrdiff_t>(zerosFrom),
              swallowed.begin() + static_cast<std::ptrdiff_t>(damaged.Frames()[10].position + 50),
              0);
    shapes.emplace_back("zeros-over-an-index-chunk", swallowed);

    // Other writers' files, whose header lists are kept and whose streams are walked: one
    // RIFF list cut, with frames that start as H.264 pictures do, two lists cut in the
    // second, both closed, and a recording whose header list declares its sound.
    shapes.emplace_back("other-writer", MakeOtherWriterFile({.frames = 6, .audio = true}));
    shapes.emplace_back("other-writer-pictures",
                        MakeOtherWriterFile({.frames = 6, .audio = true, .pictureStarts = true}));
    shapes.emplace_back("other-writer-past-one-list",
                        MakeOtherWriterFile({.frames = 5, .audio = true, .pastOneList = true}));
    shapes.emplace_back("other-writer-closed-lists",
                        MakeOtherWriterFile({.frames = 4, .closed = true, .pastOneList = true}));
    RecordingBuilder sound(RecordingLayout{.framesPerIndexChunk = 3, .audioStream = true});
    for (std::size_t i = 0; i < 7; ++i)
        sound.AddFrames(1, 60).AddChunk("01wb", Bytes(32, 5));
    shapes.emplace_back("declared-sound", sound.CutAt(sound.Data().size() - 9));
    return shapes;
}

std::set<std::size_t> CutPoints(const RecordingBuilder& builder) {
    const std::size_t size = builder.Data().size();
    std::set<std::size_t> cuts{size, size - 1, builder.MovieStart(), builder.MovieStart() + 8};
    for (const FrameRecord& frame : builder.Frames()) {
        cuts.insert(frame.position);
        cuts.insert(frame.position + 4);
        cuts.insert(frame.position + 8 + frame.size / 2);
    }
    for (std::uint64_t chunk : builder.IndexChunkPositions()) {
        cuts.insert(chunk + 12);
        cuts.insert(chunk + builder.Layout().indexChunkLength);
    }
    for (std::size_t step = 1; step < 8; ++step)
        cuts.insert(size * step / 8);
    // Only a sample of the per-frame cuts, so that a long recording does not dominate.
    std::set<std::size_t> kept;
    std::size_t i = 0;
    const std::size_t every = std::max<std::size_t>(1, cuts.size() / 24);
    for (std::size_t cut : cuts)
        if (cut <= size && (i++ % every == 0 || cut == size))
            kept.insert(cut);
    return kept;
}

void WriteSeed(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);

    std::deque<Seed> seeds = Recordings();
    seeds.push_back(ZeroedHeaders());
    std::size_t written = 0;
    for (const Seed& seed : seeds) {
        const Bytes data =
            seed.name == "zeroed-headers" ? seed.builder.WithZeroedHeaders() : seed.builder.Data();
        for (std::size_t cut : CutPoints(seed.builder)) {
            const Bytes bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
            WriteSeed(directory / (seed.name + "-" + std::to_string(cut)), bytes);
            ++written;
        }
    }
    for (const auto& [name, bytes] : DamagedShapes()) {
        WriteSeed(directory / name, bytes);
        ++written;
    }
    std::printf("%zu seeds in %s\n", written, directory.c_str());
    return 0;
}
