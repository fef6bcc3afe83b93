#include "tests/engine/damaged_recordings.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace test_support::damaged_recordings {

namespace {

RecordingBuilder Recording(std::uint32_t framesPerIndexChunk = 10, std::size_t frames = 45) {
    RecordingLayout layout;
    layout.handler = "TVKX";
    layout.compression = "TVKX";
    layout.indexChunkLength = 256;
    layout.framesPerIndexChunk = framesPerIndexChunk;
    RecordingBuilder builder(layout);
    for (std::size_t i = 0; i < frames; ++i)
        builder.AddFrame(i % 10 == 0,
                         PatternPayload(i, static_cast<std::uint32_t>(200 + 2 * (i % 37))));
    return builder;
}

const RecordingBuilder recording = Recording();
const std::uint64_t cut = recording.Data().size() - 10;

std::uint64_t At(std::size_t frame) {
    return recording.Frames().at(frame).position;
}

// Damage done to the cut-off recording.
void SetSize(Bytes& bytes, std::size_t frame, std::uint32_t size) {
    ByteWriter w;
    w.bytes = std::move(bytes);
    w.PatchU32(At(frame) + 4, size);
    bytes = std::move(w.bytes);
}
void SetId(Bytes& bytes, std::size_t frame) {
    const std::uint8_t noId[] = {0x01, 0xFE, 0x00, 0x7F};
    std::copy(std::begin(noId), std::end(noId),
              bytes.begin() + static_cast<std::ptrdiff_t>(At(frame)));
}
void SetIdTo(Bytes& bytes, std::size_t frame, const char* id) {
    std::copy(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(At(frame)));
}
void AddToU32(Bytes& bytes, std::uint64_t at, std::uint32_t amount) {
    ByteWriter w;
    w.bytes = std::move(bytes);
    w.PatchU32(at, LoadU32(w.bytes, at) + amount);
    bytes = std::move(w.bytes);
}
std::uint64_t IndexChunkAt(std::size_t chunk) {
    return recording.IndexChunkPositions().at(chunk);
}
// The index chunk that lists frames [10k, 10k + 10), written anew from the walk.
void RebuiltFromTheWalk(ExpectedMovie& movie, std::size_t chunk) {
    movie.indexChunks[chunk].rebuilt = true;
    movie.indexChunks[chunk].baseOffset = At(10 * chunk);
}
void Zero(Bytes& bytes, std::uint64_t from, std::uint64_t to) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
              bytes.begin() + static_cast<std::ptrdiff_t>(to), 0);
}

// What the repair is to make of it.
ExpectedHeader OriginalHeader(std::size_t frame) {
    const FrameRecord& f = recording.Frames().at(frame);
    return {f.position, f.id, f.size};
}
// A frame behind the last index chunk that the damage took: JUNK up to the next frame.
void LostInTail(ExpectedMovie& movie, std::size_t frame) {
    std::erase_if(movie.tail, [frame](const FrameRecord& f) { return f.position == At(frame); });
    movie.headers.push_back(
        {At(frame), "JUNK", static_cast<std::uint32_t>(At(frame + 1) - At(frame) - 8)});
}

const std::uint32_t pastTheEnd = 0x7FFFFFF0;

// Frame 41, behind the last index chunk, claims `grown` bytes more than it holds: the walk
// lands inside a later frame or a few bytes off, the search finds frame 42 inside what 41
// claims, so 41's own size is the damaged field, and 41 alone is lost.
DamageCase TailSizeGrownBy(const char* name, std::uint32_t grown) {
    return {name,
            [grown](Bytes& b) { SetSize(b, 41, recording.Frames()[41].size + grown); },
            [](ExpectedMovie& m) { LostInTail(m, 41); },
            true,
            2,
            1,
            0,
            false};
}

// Frame 41's size runs past the end and `planted` lies in its payload: the search passes it
// and finds frame 42, and 41's bytes are a stretch whose frames nothing counts.
DamageCase PlantedInTheTail(const char* name, Bytes planted) {
    return {name,
            [planted](Bytes& b) {
                SetSize(b, 41, pastTheEnd);
                std::copy(planted.begin(), planted.end(),
                          b.begin() + static_cast<std::ptrdiff_t>(At(41) + 8 + 20));
            },
            [](ExpectedMovie& m) { LostInTail(m, 41); },
            true,
            2,
            0,
            1,
            false};
}

// Frame `frame`'s id overwritten with `id`, inside a stretch an intact index chunk lists:
// its header is restored, and every frame from it on counts as recovered.
DamageCase IdOverwritten(const char* name, std::size_t frame, const char* id) {
    return {name,
            [frame, id](Bytes& b) { SetIdTo(b, frame, id); },
            [frame](ExpectedMovie& m) { m.headers.push_back(OriginalHeader(frame)); },
            true,
            static_cast<std::uint32_t>(44 - frame),
            0,
            0,
            false};
}

// clang-format off
const DamageCase damageCases[] = {
    {"SizePastTheEndInsideAnIndexedStretch",
     [](Bytes& b) { SetSize(b, 12, pastTheEnd); },
     [](ExpectedMovie& m) { m.headers.push_back(OriginalHeader(12)); },
     true, 32, 0, 0, false},
    {"SizePastTheEndInTheFirstFrame",
     [](Bytes& b) { SetSize(b, 0, pastTheEnd); },
     [](ExpectedMovie& m) { m.headers.push_back(OriginalHeader(0)); },
     true, 44, 0, 0, false},
    {"SizeDamagedSmallerButFitting",
     [](Bytes& b) { SetSize(b, 13, recording.Frames()[13].size - 40); },
     [](ExpectedMovie& m) { m.headers.push_back(OriginalHeader(13)); },
     true, 31, 0, 0, false},
    {"SizeDamagedLargerButFitting",
     [](Bytes& b) { SetSize(b, 14, recording.Frames()[14].size + 300); },
     [](ExpectedMovie& m) { m.headers.push_back(OriginalHeader(14)); },
     true, 30, 0, 0, false},
    {"DamagedIdWithASaneSize",
     [](Bytes& b) { SetId(b, 22); },
     [](ExpectedMovie& m) { m.headers.push_back(OriginalHeader(22)); },
     true, 22, 0, 0, false},
    {"SeveralDamagedHeadersInOneStretch",
     [](Bytes& b) { SetSize(b, 11, pastTheEnd); SetSize(b, 12, pastTheEnd); SetId(b, 15); },
     [](ExpectedMovie& m) {
         for (std::size_t f : {11, 12, 15})
             m.headers.push_back(OriginalHeader(f));
     },
     true, 33, 0, 0, false},
    {"DamagedHeaderInTheTail",
     [](Bytes& b) { SetSize(b, 41, pastTheEnd); },
     [](ExpectedMovie& m) { LostInTail(m, 41); },
     true, 2, 0, 1, false},
    // The walk lands inside frame 43; the search finds frame 42 first, inside what frame 41
    // claims, so frame 41's own size is the damaged field.
    TailSizeGrownBy("SizeDamagedLargerButFittingInTheTail", 300),
    PlantedInTheTail("PlantedFakeHeaderInsideAPayloadIsRejected",
                     ByteWriter().FourCC("00dc").U32(50).bytes),
    {"NextHeaderAtAnOddDistanceIsCut",
     [](Bytes& b) {
         SetSize(b, 41, pastTheEnd);
         b.erase(b.begin() + static_cast<std::ptrdiff_t>(At(41) + 8 + 30));
     },
     [](ExpectedMovie& m) { m = MovieOfCut(recording, At(41) + 8); },
     false, 0, 0, 0, false},
    // Frame 41 ends four bytes short of frame 42: too short a gap to frame, so frame 41's
    // size is the damaged field, and it goes, instead of everything behind it.
    {"SizeFourBytesShortDropsOnlyThatFrame",
     [](Bytes& b) { SetSize(b, 41, recording.Frames()[41].size - 4); },
     [](ExpectedMovie& m) { LostInTail(m, 41); },
     true, 2, 1, 0, false},
    // Frame 26 is all zeros: nothing of it is left, and the index chunk that lists it is
    // rewritten without it. Frame 27 keeps what the zeros spared.
    {"ZeroFilledBlockInsideAnIndexedStretch",
     [](Bytes& b) { Zero(b, At(25) + 100, At(27) + 50); },
     [](ExpectedMovie& m) {
         ExpectedIndexChunk& chunk = m.indexChunks[2];
         std::erase_if(chunk.frames, [](const FrameRecord& f) { return f.position == At(26); });
         chunk.rebuilt = true;
         chunk.baseOffset = At(20);
         m.headers.push_back({At(26), "JUNK", static_cast<std::uint32_t>(At(27) - At(26) - 8)});
         m.headers.push_back(OriginalHeader(27));
     },
     true, 17, 1, 0, false},
    // Three frames planted in the payload of a damaged frame chain up as footing, but the
    // index chunk places the damaged frame over them, ending at the next frame it lists.
    {"PlantedChainInsideADamagedFrameIsOverruledByTheIndex",
     [](Bytes& b) {
         SetSize(b, 23, pastTheEnd);
         ByteWriter planted;
         for (int i = 0; i < 3; ++i)
             planted.FourCC("00dc").U32(20).Zeros(20);
         std::copy(planted.bytes.begin(), planted.bytes.end(),
                   b.begin() + static_cast<std::ptrdiff_t>(At(23) + 8 + 20));
     },
     [](ExpectedMovie& m) { m.headers.push_back(OriginalHeader(23)); },
     true, 21, 0, 0, false},
    // Zeros that start inside frame 41 leave its size unconfirmed, and behind the last
    // index chunk nothing else can confirm it: it goes. Frame 43 and the cut header of 44
    // are two headers, too few to believe near the end of the file: the data ends at 41,
    // and the log says that frames behind the damage were dropped.
    {"ZeroFilledBlockInTheTail",
     [](Bytes& b) { Zero(b, At(41) + 100, At(42) + 50); },
     [](ExpectedMovie& m) { m = MovieOfCut(recording, At(41) + 8); },
     true, 0, 1, 0, true},
    {"DamageThatSwallowsAnIndexChunk",
     [](Bytes& b) { Zero(b, At(29) + 100, At(30) + 50); },
     [](ExpectedMovie& m) {
         m.indexChunks[2].rebuilt = true;
         m.indexChunks[2].baseOffset = At(20);
         m.headers.push_back(OriginalHeader(30));
     },
     true, 14, 0, 0, false},
    {"SeveralDamagedRegions",
     [](Bytes& b) { SetSize(b, 12, pastTheEnd); SetId(b, 22); SetSize(b, 41, pastTheEnd); },
     [](ExpectedMovie& m) {
         m.headers.push_back(OriginalHeader(12));
         m.headers.push_back(OriginalHeader(22));
         LostInTail(m, 41);
     },
     true, 31, 0, 1, false},
    // An index chunk whose header no longer describes one is damage, not the end of the
    // repair: the walk keeps its frames, and a new index chunk lists them in its place.
    {"IndexChunkKindDamaged",
     [](Bytes& b) { b[IndexChunkAt(1) + 8 + 3] = 0x56; },
     [](ExpectedMovie& m) { RebuiltFromTheWalk(m, 1); },
     true, 24, 0, 0, false},
    {"IndexChunkEntryCountPastItsRoom",
     [](Bytes& b) { AddToU32(b, IndexChunkAt(1) + 8 + 4, 1000); },
     [](ExpectedMovie& m) { RebuiltFromTheWalk(m, 1); },
     true, 24, 0, 0, false},
    // Entries that send players to the wrong place are not written as they stand.
    {"IndexEntryOffsetTwoBytesOff",
     [](Bytes& b) { AddToU32(b, IndexChunkAt(2) + 32 + 8 * 3, 2); },
     [](ExpectedMovie& m) { RebuiltFromTheWalk(m, 2); },
     true, 14, 0, 0, false},
    {"IndexEntrySizeTenTooLarge",
     [](Bytes& b) { AddToU32(b, IndexChunkAt(2) + 32 + 8 * 5 + 4, 10); },
     [](ExpectedMovie& m) { RebuiltFromTheWalk(m, 2); },
     true, 14, 0, 0, false},
    // The movie data starts behind the slot the header list shows, so the first frame
    // is restored like any other.
    {"FirstFrameIdDamaged",
     [](Bytes& b) { SetId(b, 0); },
     [](ExpectedMovie& m) { m.headers.push_back(OriginalHeader(0)); },
     true, 44, 0, 0, false},
    // An id that is another chunk's, where an index chunk places a frame, is that frame.
    IdOverwritten("FrameIdOverwrittenWithAnIndexChunksId", 12, "ix00"),
    IdOverwritten("FrameIdOverwrittenWithJunk", 22, "JUNK"),
    IdOverwritten("FrameIdOverwrittenWithAudio", 22, "01wb"),
    IdOverwritten("FrameIdOverwrittenWithAList", 22, "LIST"),
    IdOverwritten("FrameIdOverwrittenWithALegacyIndexId", 22, "idx1"),
    IdOverwritten("FrameIdOverwrittenWithAnotherStreamsFrame", 22, "99dc"),
    // Behind the last index chunk a size off by one or three leaves a gap of two to six
    // bytes: that frame's size is in doubt and it goes; the frames behind it stay.
    TailSizeGrownBy("SizeOneTooLargeInTheTail", 1),
    TailSizeGrownBy("SizeThreeTooLargeInTheTail", 3),
    // Two headers in a payload, the second claiming more than is left, are no footing.
    PlantedInTheTail("PlantedPairRunningPastTheEndIsRejected",
                     ByteWriter().FourCC("00dc").U32(20).Zeros(20).FourCC("00db").U32(5000).bytes),
    {"DamageRunningToTheEndOfTheFileIsCutAsBefore",
     [](Bytes& b) { SetSize(b, 41, pastTheEnd); Zero(b, At(41) + 8, b.size()); },
     [](ExpectedMovie& m) { m = MovieOfCut(recording, At(41) + 8); },
     false, 0, 0, 0, false},
};
// clang-format on

} // namespace

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

const RecordingBuilder& DamagedSource() {
    return recording;
}

const std::vector<DamageCase>& DamageCases() {
    static const std::vector<DamageCase> cases(std::begin(damageCases), std::end(damageCases));
    return cases;
}

Bytes DamagedInput(const DamageCase& c) {
    Bytes input = recording.CutAt(cut);
    c.damage(input);
    return input;
}

ExpectedMovie ExpectedMovieOf(const DamageCase& c) {
    ExpectedMovie movie = MovieOfCut(recording, cut);
    c.expect(movie);
    std::sort(
        movie.headers.begin(), movie.headers.end(),
        [](const ExpectedHeader& a, const ExpectedHeader& b) { return a.position < b.position; });
    return movie;
}

std::vector<FrameRecord> KeptFrames(const ExpectedMovie& movie) {
    std::vector<FrameRecord> kept;
    for (const ExpectedIndexChunk& chunk : movie.indexChunks)
        kept.insert(kept.end(), chunk.frames.begin(), chunk.frames.end());
    kept.insert(kept.end(), movie.tail.begin(), movie.tail.end());
    return kept;
}

RecordingBuilder RecordingWithoutItsLastIndexChunk(Bytes& input) {
    RecordingBuilder builder = Recording(25, 90);
    input = builder.Data();
    const std::uint64_t lastChunk = builder.IndexChunkPositions().back();
    Zero(input, lastChunk, lastChunk + builder.Layout().indexChunkLength);
    return builder;
}

WrittenRecording WriteDamageOverTwoLargeFrames(const std::filesystem::path& path) {
    constexpr std::uint32_t largeFrame = 0x60000000;
    SparseRecording spec;
    spec.layout.handler = "TVKX";
    spec.layout.compression = "TVKX";
    spec.layout.indexChunkLength = 1024;
    spec.frameSizes = {1000, 1000, 0x7FFFFF00, 1000, largeFrame, largeFrame, 1000, 1000, 1000};
    const WrittenRecording written = WriteSparseRecording(path, spec);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(written.frames.at(4).position + 4));
    file.write("\xF0\xFF\xFF\xFF", 4);
    file.seekp(static_cast<std::streamoff>(written.frames.at(5).position));
    file.write("\0\0\0\0\0\0\0\0", 8);
    return written;
}

} // namespace test_support::damaged_recordings
