// Random damage over recordings built here, checked against what the recording held: the
// repaired file's indexes list exactly what a walk of it meets, every frame it keeps is one
// the recorder wrote at that offset with that size, and no frame is lost that an intact
// index chunk accounts for. A fixed set of seeds, so that a failure is found again.

#include "engine/clip_mender.h"
#include "tests/support/avi_reader.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace test_support;

constexpr unsigned SeedCount = 600;

struct Damaged {
    RecordingBuilder recording;
    Bytes input;
    // Input byte ranges [first, second) that the damage touched.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::string what;
};

RecordingBuilder RandomRecording(std::mt19937& random) {
    const auto pick = [&random](std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
    };
    RecordingLayout layout;
    layout.indexChunkLength = pick(0, 1) == 0 ? 256 : 512;
    layout.framesPerIndexChunk = pick(3, 20);
    RecordingBuilder builder(layout);
    // No more index chunks than the recorder's super index, as long as one, can list.
    const std::uint32_t listable =
        layout.framesPerIndexChunk * ((layout.indexChunkLength - 32) / 16 - 1);
    const std::uint32_t frames = std::min(pick(10, 90), listable);
    const bool audio = pick(0, 3) == 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        builder.AddFrame(i % 7 == 0, PatternPayload(i, pick(16, 700)));
        if (audio && pick(0, 2) == 0)
            builder.AddChunk("01wb", Bytes(pick(1, 60), 0xA5));
    }
    return builder;
}

// One of the kinds of damage a recording meets: a frame header's id or size overwritten, a
// run of zeros or of random bytes, an index chunk's header field or entries changed.
void DamageOnce(Damaged& d, std::mt19937& random) {
    Bytes& b = d.input;
    const auto pick = [&random](std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
    };
    const std::vector<FrameRecord>& frames = d.recording.Frames();
    const std::vector<std::uint64_t>& chunks = d.recording.IndexChunkPositions();
    const std::uint64_t start = d.recording.MovieStart();
    const auto touch = [&](std::uint64_t from, std::uint64_t to) {
        to = std::min<std::uint64_t>(to, b.size());
        if (from < to)
            d.ranges.emplace_back(from, to);
        return from < to;
    };
    const auto frame = [&]() -> const FrameRecord& {
        return frames[static_cast<std::size_t>(pick(0, frames.size() - 1))];
    };
    static const char* const ids[] = {"ix00", "JUNK", "01wb",          "LIST",
                                      "idx1", "99dc", "\x01\xFE\0\x7F"};
    switch (pick(0, 6)) {
    case 0: { // a frame's id
        const FrameRecord& f = frame();
        const char* id = ids[pick(0, std::size(ids) - 1)];
        if (touch(f.position, f.position + 4))
            std::copy(id, id + 4, b.begin() + static_cast<std::ptrdiff_t>(f.position));
        d.what += " id@" + std::to_string(f.position);
        break;
    }
    case 1: { // a frame's size
        const FrameRecord& f = frame();
        const std::uint32_t sizes[] = {0x7FFFFFF0,   f.size + 1,
                                       f.size + 3,   f.size - 2,
                                       f.size + 300, static_cast<std::uint32_t>(pick(0, 100))};
        if (touch(f.position + 4, f.position + 8))
            PatchU32(b, f.position + 4, sizes[pick(0, std::size(sizes) - 1)]);
        d.what += " size@" + std::to_string(f.position);
        break;
    }
    case 2: { // a 4 KiB-aligned block of zeros, or part of one
        const std::uint64_t from = (pick(start, b.size() - 1) / 4096) * 4096;
        const std::uint64_t to = from + (pick(0, 1) == 0 ? 4096 : pick(1, 600));
        if (touch(std::max(from, start), to))
            std::fill(
                b.begin() + static_cast<std::ptrdiff_t>(std::max(from, start)),
                b.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(to, b.size())), 0);
        d.what += " zeros@" + std::to_string(from);
        break;
    }
    case 3: { // random bytes
        const std::uint64_t from = pick(start, b.size() - 1);
        const std::uint64_t to = from + pick(1, 64);
        if (touch(from, to))
            for (std::uint64_t i = from; i < std::min<std::uint64_t>(to, b.size()); ++i)
                b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pick(0, 255));
        d.what += " random@" + std::to_string(from);
        break;
    }
    case 4:
    case 5: { // a field of an index chunk's header: the kind, the count, the id or the base
        if (chunks.empty())
            return DamageOnce(d, random);
        const std::uint64_t c = chunks[static_cast<std::size_t>(pick(0, chunks.size() - 1))];
        const std::uint64_t fields[] = {c, c + 4, c + 8 + 3, c + 8 + 4, c + 8 + 8, c + 8 + 12};
        const std::uint64_t at = fields[pick(0, std::size(fields) - 1)];
        if (touch(at, at + 4))
            PatchU32(b, at, static_cast<std::uint32_t>(pick(0, 0xFFFFFFFF)));
        d.what += " index@" + std::to_string(at);
        break;
    }
    default: { // an index chunk's entries
        if (chunks.empty())
            return DamageOnce(d, random);
        const std::uint64_t c = chunks[static_cast<std::size_t>(pick(0, chunks.size() - 1))];
        const std::uint64_t at = c + 32 + 8 * pick(0, 3) + 4 * pick(0, 1);
        if (touch(at, at + 4))
            PatchU32(b, at, LoadU32(b, at) + static_cast<std::uint32_t>(pick(1, 40)));
        d.what += " entry@" + std::to_string(at);
        break;
    }
    }
}

Damaged RandomlyDamaged(unsigned seed) {
    std::mt19937 random(seed);
    Damaged d{RandomRecording(random), {}, {}, {}};
    const std::uint64_t size = d.recording.Data().size();
    const std::uint64_t cut = size - std::uniform_int_distribution<std::uint64_t>(
                                         0, std::min<std::uint64_t>(size / 8, 900))(random);
    d.input = d.recording.CutAt(cut);
    for (int n = std::uniform_int_distribution<int>(1, 3)(random); n != 0; --n)
        DamageOnce(d, random);
    return d;
}

std::uint64_t Rounded(std::uint32_t size) {
    return std::uint64_t{size} + (size & 1u);
}

bool Touched(const Damaged& d, std::uint64_t from, std::uint64_t to) {
    return std::any_of(d.ranges.begin(), d.ranges.end(),
                       [&](const auto& range) { return range.first < to && from < range.second; });
}

class RandomDamage : public testing::TestWithParam<unsigned> {};

TEST_P(RandomDamage, IndexesListTheWalkNoFrameIsMadeUpAndNoAccountedFrameIsLost) {
    const Damaged d = RandomlyDamaged(GetParam());
    SCOPED_TRACE("damage:" + d.what);
    TempDir dir;
    WriteFileBytes(dir / "damaged.avi", d.input);
    std::uint32_t systemError = 99;
    RepairReport report;
    const RepairResult result =
        RepairFile(dir / "damaged.avi", dir / "fixed.avi", systemError, nullptr, &report);
    // Without its stream header a recording of another codec than the recorder's own has
    // no format to rebuild: it is turned down, and nothing is written.
    // Nor has a file whose frames the damage all took anything to repair.
    const bool frameLeft =
        std::any_of(d.recording.Frames().begin(), d.recording.Frames().end(),
                    [&d](const FrameRecord& f) {
                        const std::uint64_t end = f.position + 8 + Rounded(f.size);
                        return end <= d.input.size() && !Touched(d, f.position, end);
                    });
    if (result == RepairResult::InvalidFormat &&
        (Touched(d, 0, d.recording.MovieStart()) || !frameLeft)) {
        EXPECT_FALSE(std::filesystem::exists(dir / "fixed.avi"));
        return;
    }
    ASSERT_EQ(result, RepairResult::Repaired);

    const AviFile file = ReadAviFile(dir / "fixed.avi");
    EXPECT_EQ(IndexFaults(dir / "fixed.avi", file), std::vector<std::string>{});

    const std::vector<FrameRecord>& truth = d.recording.Frames();
    const std::vector<ChunkAt> kept = Frames(file);
    for (const ChunkAt& frame : kept) {
        const auto original = std::find_if(truth.begin(), truth.end(), [&](const FrameRecord& f) {
            return f.position == frame.position;
        });
        ASSERT_NE(original, truth.end())
            << "a frame the recorder never wrote at " << frame.position;
        // Two damaged sizes the walk cannot tell from the truth without an index chunk: an
        // odd size made the even one above it (the pad byte looks like payload), and a size
        // that ends exactly at a later frame's header (the frames between look like payload).
        const std::uint64_t end = frame.position + 8 + Rounded(frame.size);
        const bool indistinguishable =
            Touched(d, frame.position + 4, frame.position + 8) &&
            ((Rounded(frame.size) == Rounded(original->size) && frame.size % 2 == 0) ||
             std::any_of(truth.begin(), truth.end(),
                         [end](const FrameRecord& f) { return f.position == end; }));
        if (!indistinguishable) {
            EXPECT_EQ(frame.size, original->size) << "at " << frame.position;
        }
        EXPECT_EQ(frame.id, original->id) << "at " << frame.position;
    }

    // A frame whose bytes are intact, listed by an intact index chunk inside the file.
    const std::uint32_t length = d.recording.Layout().indexChunkLength;
    std::uint64_t listedFrom = d.recording.MovieStart();
    for (std::uint64_t chunk : d.recording.IndexChunkPositions()) {
        if (chunk + length > d.input.size())
            break;
        const bool intactChunk = !Touched(d, chunk, chunk + length);
        for (const FrameRecord& f : truth) {
            if (!intactChunk || f.position < listedFrom || f.position >= chunk ||
                Touched(d, f.position, f.position + 8 + f.size + (f.size & 1)))
                continue;
            EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                                    [&](const ChunkAt& k) { return k.position == f.position; }))
                << "intact frame at " << f.position << " listed by the index chunk at " << chunk
                << " was lost";
        }
        listedFrom = chunk + length;
    }
    EXPECT_EQ(report.framesKept, kept.size());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomDamage, testing::Range(0u, SeedCount));

} // namespace
