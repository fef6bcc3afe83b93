// A cut-off file of another writer keeps that writer's header list and movie data byte for
// byte; the repair adds the legacy index and the sizes and counts that only closing the
// file would have written. So the repair of a cut file is the file its writer would have
// closed, but for what only that writer knew.

#include "tests/support/engine_harness.h"
#include "tests/support/avi_reader.h"
#include "tests/support/other_writer_file.h"
#include "tests/support/recording_builder.h"
#include "tests/support/several_lists_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace test_support;

namespace {

std::size_t Find(const Bytes& bytes, const std::string& id, std::size_t from = 0) {
    const std::string text(bytes.begin(), bytes.end());
    return text.find(id, from);
}

} // namespace

TEST(OtherWriterRepair, ACutFileBecomesTheFileItsWriterWouldHaveClosed) {
    const struct {
        const char* name;
        OtherWriterFile shape;
    } cases[] = {
        {"video and audio", {.frames = 6, .audio = true}},
        {"audio as stream 0", {.frames = 5, .audio = true, .audioFirst = true}},
        {"video only", {.frames = 7, .audio = false}},
        // The list the cut left open gets an index chunk of each stream behind its chunks,
        // and each super index lists it.
        {"killed in a further RIFF list", {.frames = 6, .audio = true, .pastOneList = true}},
        {"killed in a further RIFF list, audio as stream 0",
         {.frames = 5, .audio = true, .audioFirst = true, .pastOneList = true}},
        {"killed in a further RIFF list, video only",
         {.frames = 3, .audio = false, .pastOneList = true}},
        // Where the writer's own indexes flag every frame a key frame, so do the new ones.
        {"killed in a further RIFF list, key frames only",
         {.frames = 4, .audio = true, .pastOneList = true, .everyFrameKey = true}},
        // Where the frames' first bytes show which are key frames, the new indexes flag
        // those the writer flagged, in the list the cut left open too.
        {"H.264 pictures", {.frames = 7, .audio = true, .pictureStarts = true}},
        {"H.264 pictures, killed in a further RIFF list",
         {.frames = 7, .audio = true, .pastOneList = true, .pictureStarts = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherWriterFile closedShape = c.shape;
        closedShape.closed = true;
        ByteWriter expected;
        expected.bytes = MakeOtherWriterFile(closedShape);
        const RepairOutcome outcome = RepairBytes(MakeOtherWriterFile(c.shape));
        ASSERT_EQ(outcome.result, RepairResult::Repaired);

        // What the closing writer knew and the repair cannot: the index it writes behind one
        // list flags the first frame a key frame, though its id says "dc".
        if (!c.shape.pastOneList && !c.shape.pictureStarts) {
            const std::size_t idx1 = Find(expected.bytes, "idx1");
            const std::size_t firstVideo = Find(expected.bytes, "dc", idx1) - 2;
            expected.PatchU32(firstVideo + 4, 0);
        }
        // What this writer leaves at 0 and the repair counts: buffer sizes and lengths. The
        // main header counts the frames of the first list, the rest count all of them.
        const std::uint32_t frames = static_cast<std::uint32_t>(c.shape.frames);
        const std::uint32_t allFrames = c.shape.pastOneList ? 2 * frames : frames;
        const std::uint32_t largestFrame = 100 + frames - 1;
        expected.PatchU32(Find(expected.bytes, "avih") + 8 + 16, frames);
        expected.PatchU32(Find(expected.bytes, "avih") + 8 + 28, largestFrame);
        for (std::size_t strh = Find(expected.bytes, "strh"); strh != std::string::npos;
             strh = Find(expected.bytes, "strh", strh + 4)) {
            const bool video = Find(expected.bytes, "vids", strh) == strh + 8;
            expected.PatchU32(strh + 8 + 32, allFrames);
            expected.PatchU32(strh + 8 + 36, video ? largestFrame : 40);
        }
        expected.PatchU32(Find(expected.bytes, "dmlh") + 8, allFrames);
        EXPECT_EQ(outcome.output, expected.bytes);
    }
}

// A writer killed right behind the headers of a further RIFF list left it empty: the file
// ends with the list before it, which the writer closed, and only the counts and the odml
// list, which closing the file would have written, are new.
TEST(OtherWriterRepair, AnEmptyFurtherListIsLeftOut) {
    const Bytes killed = MakeOtherWriterFile({.frames = 4, .audio = true, .pastOneList = true});
    const std::size_t avix = Find(killed, "AVIX") - 8;
    // Inside the RIFF list's header, inside the movi list's, behind both, inside a chunk.
    for (const std::size_t cut : {avix + 12, avix + 20, avix + 24, avix + 30}) {
        SCOPED_TRACE(cut);
        const Bytes input(killed.begin(), killed.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(AnalysedInput(input).mender.found.recoverableDataDropped)
            << "a cut is no damage";
        const RepairOutcome outcome = RepairBytes(input);
        ASSERT_EQ(outcome.result, RepairResult::Repaired);
        ByteWriter expected;
        expected.bytes.assign(killed.begin(), killed.begin() + static_cast<std::ptrdiff_t>(avix));
        const std::size_t odml = Find(expected.bytes, "odml") - 8;
        expected.PatchU32(odml, LoadU32(Bytes{'L', 'I', 'S', 'T'}, 0));
        expected.PatchU32(odml + 8 + 12, 4);
        expected.PatchU32(Find(expected.bytes, "avih") + 8 + 28, 103);
        for (std::size_t strh = Find(expected.bytes, "strh"); strh != std::string::npos;
             strh = Find(expected.bytes, "strh", strh + 4)) {
            const bool video = Find(expected.bytes, "vids", strh) == strh + 8;
            expected.PatchU32(strh + 8 + 32, 4);
            expected.PatchU32(strh + 8 + 36, video ? 103 : 40);
        }
        EXPECT_EQ(outcome.output, expected.bytes);
    }
}

// A writer that leaves out the pad byte of its last, odd chunk ends the file one byte early.
// The chunk is whole all the same: the repair keeps it and puts the pad byte in front of the
// index, so that the index starts where a reader looks for the next chunk.
TEST(OtherWriterRepair, LastChunkWithoutItsPadByteIsKept) {
    const Bytes withPad = MakeOtherWriterFile({.frames = 6, .audio = false});
    ASSERT_EQ(withPad.back(), 0) << "the last frame has an odd size and its pad byte";
    const Bytes withoutPad(withPad.begin(), withPad.end() - 1);

    const RepairOutcome expected = RepairBytes(withPad);
    const RepairOutcome outcome = RepairBytes(withoutPad);
    ASSERT_EQ(expected.result, RepairResult::Repaired);
    ASSERT_EQ(outcome.result, RepairResult::Repaired);
    const std::size_t idx1 = Find(outcome.output, "idx1");
    ASSERT_EQ(idx1, withPad.size());
    EXPECT_EQ(LoadU32(outcome.output, idx1 + 4), 6u * 16) << "every frame is listed";
    EXPECT_EQ(outcome.output, expected.output);
}

// A recording of the recorder whose header list declares a sound stream keeps that header
// list, as another writer's: the sound is declared and indexed with the frames, and what
// the cut left unwritten there (the list sizes, the count of streams) is filled in, so that
// a strict reader finds every size, count and index in agreement.
TEST(OtherWriterRepair, TheRecordersSoundStreamIsDeclaredAndIndexed) {
    for (const std::uint32_t framesPerIndexChunk : {0u, 4u}) {
        SCOPED_TRACE(framesPerIndexChunk);
        RecordingBuilder builder(
            RecordingLayout{.framesPerIndexChunk = framesPerIndexChunk, .audioStream = true});
        for (std::size_t i = 0; i < 9; ++i)
            builder.AddFrame(i % 4 == 0, PatternPayload(i, 101)).AddChunk("01wb", Bytes(64, 3));
        const Bytes cut = builder.CutAt(builder.Data().size() - 20);
        const RepairOutcome outcome = RepairBytes(cut);
        ASSERT_EQ(outcome.result, RepairResult::Repaired);
        // Every byte of the kept data lies where it lay.
        const std::size_t movi = Find(cut, "movi") + 4;
        const std::size_t lastFrame = builder.Frames().back().position;
        EXPECT_TRUE(std::equal(cut.begin() + static_cast<std::ptrdiff_t>(movi),
                               cut.begin() + static_cast<std::ptrdiff_t>(lastFrame),
                               outcome.output.begin() + static_cast<std::ptrdiff_t>(movi)));

        TempDir dir;
        WriteFileBytes(dir / "repaired.avi", outcome.output);
        const AviFile file = ReadAviFile(dir / "repaired.avi");
        EXPECT_EQ(StreamFaults(file), std::vector<std::string>{});
        ASSERT_EQ(file.streams.size(), 2u);
        EXPECT_EQ(file.streams[0].length, 9u);
        EXPECT_EQ(file.streams[1].length, 8u * 64 / 4) << "blocks of the last sound were cut";
    }
}

namespace {

// The stream chunks a strict reader meets in the movie lists of `bytes`, repaired.
std::vector<ChunkAt> StreamChunksOf(const Bytes& repaired) {
    TempDir dir;
    WriteFileBytes(dir / "repaired.avi", repaired);
    const AviFile file = ReadAviFile(dir / "repaired.avi");
    EXPECT_EQ(StreamFaults(file), std::vector<std::string>{});
    return StreamDataChunks(file);
}

} // namespace

// Damage inside another writer's movie data is passed to the next chunk header behind it
// that a chain of chunks checks out from: the damaged stretch becomes JUNK where it lies,
// and every chunk around it is kept where it was and indexed, in one RIFF list or in the
// list a cut left open.
TEST(OtherWriterRepair, DamageIsPassedToTheChunksBehindIt) {
    enum class Damage { Id, Size, Zeros };
    const struct {
        const char* name;
        OtherWriterFile shape;
        std::size_t chunk; // the stream chunk damaged, counted in the repaired file
        Damage damage;
    } cases[] = {
        {"a frame's id", {.frames = 8}, 6, Damage::Id},
        {"a frame's size", {.frames = 8}, 6, Damage::Size},
        {"a frame zeroed, as a crash leaves blocks", {.frames = 8}, 4, Damage::Zeros},
        {"a frame's id, video only", {.frames = 8, .audio = false}, 3, Damage::Id},
        {"a frame's size in the list a cut left open", {.frames = 6, .pastOneList = true}, 15,
         Damage::Size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input = MakeOtherWriterFile(c.shape);
        input.resize(input.size() - 3);
        const RepairOutcome intact = RepairBytes(input);
        ASSERT_EQ(intact.result, RepairResult::Repaired);
        std::vector<ChunkAt> expected = StreamChunksOf(intact.output);
        ASSERT_LT(c.chunk + 1, expected.size());
        const ChunkAt hit = expected[c.chunk];
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.chunk));
        ByteWriter damaged;
        damaged.bytes = input;
        if (c.damage == Damage::Id)
            damaged.PatchU32(hit.position, 0x01020304);
        else if (c.damage == Damage::Size)
            damaged.PatchU32(hit.position + 4, 0x7FFF0000);
        else
            std::fill_n(damaged.bytes.begin() + static_cast<std::ptrdiff_t>(hit.position),
                        8 + hit.size, std::uint8_t{0});

        AnalysedInput in(damaged.bytes);
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.mender.found.plan.uncountedStretches, 1u);
        EXPECT_FALSE(in.mender.found.recoverableDataDropped);
        const RepairOutcome outcome = RepairBytes(damaged.bytes);
        ASSERT_EQ(outcome.result, RepairResult::Repaired);
        const std::vector<ChunkAt> kept = StreamChunksOf(outcome.output);
        ASSERT_EQ(kept.size(), expected.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].position, expected[i].position) << i;
            EXPECT_EQ(kept[i].id, expected[i].id) << i;
        }
    }
}

// In a RIFF list its writer closed, the writer's own index chunks say where every chunk
// lies: chunks whose headers damage took come back from them, so that the repair is the
// repair of the undamaged file, payload bytes aside. Where the damage took an index chunk
// itself, it is written anew from the walk where there is room for it, else the file is
// refused.
TEST(OtherWriterRepair, DamageInAClosedListIsUndoneByItsWritersIndexes) {
    // Frames of H.264, so that an index chunk written anew flags the key frames the
    // writer's did.
    const OtherWriterFile shape{.frames = 6, .audio = true, .pastOneList = true, .pictureStarts = true};
    const Bytes input = MakeOtherWriterFile(shape);
    const RepairOutcome intact = RepairBytes(input);
    ASSERT_EQ(intact.result, RepairResult::Repaired);
    const std::vector<ChunkAt> chunks = StreamChunksOf(intact.output);
    const std::size_t ix00 = Find(input, "ix00");

    const auto damaged = [&input](std::size_t from, std::size_t count, std::uint8_t value) {
        Bytes bytes = input;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), count, value);
        return bytes;
    };
    // A frame's header, then zeros over three chunks from inside one payload to inside
    // another, as a crash leaves blocks.
    const Bytes header = damaged(chunks[4].position, 8, 0x7F);
    const Bytes zeros = damaged(chunks[2].position + 20, chunks[5].position + 20 - chunks[2].position - 20, 0);
    for (const Bytes* bytes : {&header, &zeros}) {
        AnalysedInput in(*bytes);
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.mender.found.plan.uncountedStretches, 0u) << "nothing is left uncounted";
        EXPECT_GT(in.mender.found.plan.framesRecovered, 0u);
        const RepairOutcome outcome = RepairBytes(*bytes);
        ASSERT_EQ(outcome.result, RepairResult::Repaired);
        const std::vector<ChunkAt> kept = StreamChunksOf(outcome.output);
        ASSERT_EQ(kept.size(), chunks.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].position, chunks[i].position) << i;
            EXPECT_EQ(kept[i].size, chunks[i].size) << i;
        }
        if (bytes == &header) {
            EXPECT_EQ(outcome.output, intact.output);
        }
    }

    // The sizes of the closed list: it ends where the next one begins.
    const RepairOutcome sizes = RepairBytes(damaged(4, 4, 0x11));
    ASSERT_EQ(sizes.result, RepairResult::Repaired);
    EXPECT_EQ(sizes.output, intact.output);

    const std::uint32_t ix00Size = LoadU32(input, ix00 + 4);
    Bytes smaller = input;
    AVIFormat::StoreLittleEndian(smaller.data() + ix00 + 4, std::uint32_t{16});
    const struct {
        const char* name;
        Bytes bytes;
        bool repaired;
    } indexDamage[] = {
        {"its header: rewritten where it lay", damaged(ix00, 8, 0x7F), true},
        {"an entry: rewritten in its room", damaged(ix00 + 8 + 24 + 8, 4, 0x7F), true},
        {"its entries zeroed", damaged(ix00 + 8 + 24, ix00Size - 24, 0), true},
        {"its size, leaving too little room", smaller, false},
    };
    // A frame's header and an entry of the index chunk that lists it: an index chunk that
    // damage reached is trusted with no chunk, so the frame is lost, not made up.
    Bytes both = damaged(chunks[4].position, 8, 0x7F);
    std::fill_n(both.begin() + static_cast<std::ptrdiff_t>(ix00 + 8 + 24), 4, std::uint8_t{0x7F});
    {
        SCOPED_TRACE("a frame's header and its index chunk");
        AnalysedInput in(both);
        ASSERT_EQ(in.result, RepairResult::Repaired);
        EXPECT_EQ(in.mender.found.plan.uncountedStretches, 1u);
        const RepairOutcome outcome = RepairBytes(both);
        ASSERT_EQ(outcome.result, RepairResult::Repaired);
        std::vector<ChunkAt> expected = chunks;
        expected.erase(expected.begin() + 4);
        const std::vector<ChunkAt> kept = StreamChunksOf(outcome.output);
        ASSERT_EQ(kept.size(), expected.size());
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i].position, expected[i].position) << i;
    }
    for (const auto& c : indexDamage) {
        SCOPED_TRACE(c.name);
        const RepairOutcome outcome = RepairBytes(c.bytes);
        if (!c.repaired) {
            AnalysedInput refused(c.bytes);
            EXPECT_EQ(refused.result, RepairResult::InvalidFormat);
            EXPECT_EQ(refused.mender.refusal.kind, Refusal::Kind::OtherWriter);
            EXPECT_FALSE(outcome.outputExists);
            continue;
        }
        ASSERT_EQ(outcome.result, RepairResult::Repaired);
        AnalysedInput in(c.bytes);
        EXPECT_EQ(in.mender.found.writerIndexes.rewritten.size(), 1u);
        // The strict reader finds every chunk listed by the index chunks the super indexes
        // name, and no other index chunk.
        TempDir dir;
        WriteFileBytes(dir / "repaired.avi", outcome.output);
        EXPECT_EQ(SeveralListsStreamFaults(ReadAviFile(dir / "repaired.avi")),
                  std::vector<std::string>{});
        const std::vector<ChunkAt> kept = StreamChunksOf(outcome.output);
        ASSERT_EQ(kept.size(), chunks.size());
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i].position, chunks[i].position) << i;
        EXPECT_EQ(Find(outcome.output, "ix00"), ix00);
        const auto at = static_cast<std::ptrdiff_t>(ix00);
        EXPECT_TRUE(std::equal(input.begin() + at, input.begin() + at + 8 + ix00Size,
                               outcome.output.begin() + at))
            << "written anew as its writer wrote it, key flags included";
    }
}
