// The copy beside the scan on its own, between two real files: what it copies where, what
// it claims to hold afterwards, and that it claims nothing it did not copy when it gives
// up or is stopped.

#include "engine/movie_data_copy.h"
#include "tests/faults/fault_walk.h"
#include "tests/support/recording_builder.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace test_support;

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

struct Range {
    std::uint64_t from;
    std::uint64_t to;
};

// The bytes of [from, to); none where `bytes` ends before `to`.
Bytes Slice(const Bytes& bytes, std::uint64_t from, std::uint64_t to) {
    if (to > bytes.size())
        return {};
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// A source of recognisable bytes and a fresh target beside it.
struct Files {
    explicit Files(std::uint64_t sourceSize)
        : bytes(PatternPayload(7, static_cast<std::uint32_t>(sourceSize))) {
        WriteFileBytes(dir / "source.avi", bytes);
        source = platform::File::OpenForReading(dir / "source.avi");
        target = platform::File::CreateForWriting(dir / "target.avi");
    }

    Bytes Target() const { return ReadFileBytes(dir / "target.avi"); }

    TempDir dir;
    Bytes bytes;
    platform::File source;
    platform::File target;
};

// What the copy claims after it ended must be in the target: every byte Holds vouches
// for is the source's byte at the same place.
void ExpectHeldBytesCopied(const Files& files, const CMovieDataCopy& copy, Range range) {
    ASSERT_TRUE(copy.Holds(range.from, range.to)) << range.from << ".." << range.to;
    EXPECT_TRUE(Slice(files.Target(), range.from, range.to) ==
                Slice(files.bytes, range.from, range.to))
        << range.from << ".." << range.to;
}

} // namespace

// Ranges land at their own positions; ranges that meet are held as one, however many
// pieces the copy takes them in, and bytes between ranges are neither written nor claimed.
TEST(MovieDataCopy, QueuedRangesLandWhereTheyLieInTheSource) {
    const struct {
        const char* name;
        std::uint64_t sourceSize;
        std::vector<Range> queued;
        std::vector<Range> held;
        std::vector<Range> notHeld;
        std::uint64_t copied;
        std::uint64_t extent;
    } cases[] = {
        // clang-format off
        // name, source size, queued, held,
        //     not held, copied, extent
        {"one range", 10000, {{100, 5000}}, {{100, 5000}, {2000, 3000}},
             {{0, 100}, {98, 200}, {100, 5002}}, 4900, 5000},
        {"ranges that meet", 10000, {{0, 1000}, {1000, 3000}}, {{0, 3000}, {900, 1100}},
             {{0, 3002}}, 3000, 3000},
        {"a gap between ranges", 10000, {{0, 1000}, {2000, 3000}}, {{0, 1000}, {2000, 3000}},
             {{0, 3000}, {1000, 2000}, {998, 1002}}, 2000, 3000},
        {"an empty range", 10000, {{0, 1000}, {1000, 1000}, {1000, 1200}}, {{0, 1200}},
             {{1200, 1500}}, 1200, 1200},
        {"ranges longer than the copy's pieces", 20 * MiB, {{0, 12 * MiB}, {12 * MiB, 20 * MiB}},
             {{0, 20 * MiB}}, {{0, 20 * MiB + 2}}, 20 * MiB, 20 * MiB},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files(c.sourceSize);
        CMovieDataCopy copy(files.source.Handle(), files.target.Handle());
        EXPECT_TRUE(copy.Targets(files.target.Handle()));
        EXPECT_FALSE(copy.Targets(files.source.Handle()));
        for (const Range& range : c.queued)
            copy.Queue(range.from, range.to);
        copy.CloseQueue();
        copy.WaitPast(c.queued.back().to);
        for (const Range& range : c.held)
            ExpectHeldBytesCopied(files, copy, range);
        for (const Range& range : c.notHeld)
            EXPECT_FALSE(copy.Holds(range.from, range.to)) << range.from << ".." << range.to;
        EXPECT_EQ(copy.Copied(), c.copied);
        EXPECT_EQ(copy.Extent(), c.extent);
        copy.Stop();
        const Bytes target = files.Target();
        EXPECT_EQ(target.size(), c.extent);
        // What no range covers is as the target was made: zeros.
        Bytes unwritten = target;
        for (const Range& range : c.queued)
            std::fill(unwritten.begin() + static_cast<std::ptrdiff_t>(range.from),
                      unwritten.begin() + static_cast<std::ptrdiff_t>(range.to), 0);
        EXPECT_EQ(std::count(unwritten.begin(), unwritten.end(), 0),
                  static_cast<std::ptrdiff_t>(unwritten.size()));
    }
}

// A move copies an index chunk in front of its frames once the copy in place has passed
// its target. Where the copy in place put bytes there that equal the moved ones from
// `changed` on, only the changed part is copied; elsewhere all of it is.
TEST(MovieDataCopy, MovesCopyOnlyWhatDiffersFromTheBytesInPlace) {
    const Range inPlace{0, 4000};
    constexpr std::uint64_t From = 6000;
    constexpr std::uint64_t Length = 200;
    const struct {
        const char* name;
        std::uint64_t to;
        std::uint64_t changed;
        std::uint64_t written; // of the move's bytes
    } cases[] = {
        {"onto bytes copied in place, the first 50 changed", 1000, 50, 50},
        {"onto bytes copied in place, none changed", 1000, 0, 0},
        {"onto bytes copied in place, all changed", 1000, Length, Length},
        {"onto bytes copied in place, more changed than the move holds", 1000, 500, Length},
        {"onto bytes the copy in place never wrote", 5000, 50, Length},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files(8000);
        CMovieDataCopy copy(files.source.Handle(), files.target.Handle());
        copy.Queue(inPlace.from, inPlace.to);
        copy.QueueMove(From, c.to, Length, c.changed);
        copy.CloseQueue();
        copy.WaitPast(c.to + Length);
        EXPECT_TRUE(copy.Moved(From, c.to, Length));
        EXPECT_FALSE(copy.Moved(From, c.to, Length - 2)) << "a move is known by all it moved";
        EXPECT_FALSE(copy.Moved(From + 2, c.to, Length));
        EXPECT_FALSE(copy.Holds(c.to, c.to + Length)) << "a move lies over it";
        ExpectHeldBytesCopied(files, copy, {inPlace.from, std::min(c.to, inPlace.to)});
        EXPECT_EQ(copy.Copied(), inPlace.to + c.written);
        EXPECT_EQ(copy.Extent(), std::max(inPlace.to, c.to + c.written));
        copy.Stop();

        const Bytes target = files.Target();
        EXPECT_TRUE(Slice(target, c.to, c.to + c.written) ==
                    Slice(files.bytes, From, From + c.written));
        // Behind the changed part: what the copy in place put there.
        if (c.to + Length <= inPlace.to) {
            EXPECT_TRUE(Slice(target, c.to + c.written, c.to + Length) ==
                        Slice(files.bytes, c.to + c.written, c.to + Length));
        }
    }
}

// The writer waits for what lies in front of its place, not for a move further on; the
// move waits until the copy in place has passed its target, so that it is not copied over.
TEST(MovieDataCopy, AMoveWaitsForTheCopyInPlaceToPassItsTarget) {
    Files files(8000);
    CMovieDataCopy copy(files.source.Handle(), files.target.Handle());
    copy.Queue(0, 1000);
    copy.QueueMove(7000, 3000, 100, 100);
    copy.WaitPast(1000);
    ExpectHeldBytesCopied(files, copy, {0, 1000});
    EXPECT_FALSE(copy.Moved(7000, 3000, 100)) << "the copy in place has not passed its target";
    EXPECT_EQ(copy.Extent(), 1000u);

    copy.Queue(1000, 6000);
    copy.WaitPast(6000);
    EXPECT_TRUE(copy.Moved(7000, 3000, 100));
    ExpectHeldBytesCopied(files, copy, {0, 3000});
    ExpectHeldBytesCopied(files, copy, {3100, 6000});
    EXPECT_FALSE(copy.Holds(2000, 3001));
    EXPECT_EQ(copy.Copied(), 6000u + 100u);
    copy.Stop();
    EXPECT_TRUE(Slice(files.Target(), 3000, 3100) == Slice(files.bytes, 7000, 7100))
        << "the move went after the copy in place, not under it";
}

namespace {

// Turns kernel copies off while it lives, as on a file system that has none.
class NoKernelCopies {
public:
    NoKernelCopies() { platform::SetKernelCopyEnabled(false); }
    ~NoKernelCopies() { platform::SetKernelCopyEnabled(true); }
    NoKernelCopies(const NoKernelCopies&) = delete;
    NoKernelCopies& operator=(const NoKernelCopies&) = delete;
};

} // namespace

// The copy is a help: where it cannot go on it gives the rest up, claims only what it
// copied whole, and takes nothing more, so that the writer copies the rest itself.
TEST(MovieDataCopy, GivesUpWhereItCannotCopyAndClaimsOnlyWhatItCopied) {
    enum class Obstacle { ReadOnlyTarget, ShortSource, NoKernelCopies, FaultOnSecondPiece };
    const struct {
        const char* name;
        Obstacle obstacle;
        std::uint64_t sourceSize;
        std::uint64_t queued;
        std::uint64_t copied;
    } cases[] = {
        {"a target open only for reading", Obstacle::ReadOnlyTarget, 4000, 4000, 0},
        {"a source shorter than what was queued", Obstacle::ShortSource, 3000, 5000, 3000},
        {"a file system without kernel copies", Obstacle::NoKernelCopies, 4000, 4000, 0},
        // Pieces are 8 MiB: the first is copied, the second fails.
        {"a fault on the second piece", Obstacle::FaultOnSecondPiece, 20 * MiB, 20 * MiB, 8 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files(c.sourceSize);
        std::optional<NoKernelCopies> noKernelCopies;
        std::optional<ArmedFault> fault;
        switch (c.obstacle) {
        case Obstacle::ReadOnlyTarget:
            files.target.Close();
            files.target = platform::File::OpenForReading(files.dir / "target.avi");
            ASSERT_TRUE(files.target.IsOpen());
            break;
        case Obstacle::ShortSource:
            break;
        case Obstacle::NoKernelCopies:
            noKernelCopies.emplace();
            break;
        case Obstacle::FaultOnSecondPiece:
            fault.emplace(Operation::Copy, 2, EIO, platform::fault_injection::KernelCopies::On);
            break;
        }

        CMovieDataCopy copy(files.source.Handle(), files.target.Handle());
        copy.Queue(0, c.queued);
        // Returns once the copy is past it, or once it ended.
        copy.WaitPast(c.queued);
        EXPECT_EQ(copy.Copied(), c.copied);
        EXPECT_EQ(copy.Extent(), c.copied);
        if (c.copied != 0)
            ExpectHeldBytesCopied(files, copy, {0, c.copied});
        EXPECT_FALSE(copy.Holds(0, c.copied + 2));
        EXPECT_FALSE(copy.Holds(c.copied, c.copied + 2));

        // Nothing more is taken: a further range stays the writer's.
        copy.Queue(c.queued, c.queued + 1000);
        copy.QueueMove(0, c.queued + 1000, 100, 100);
        copy.CloseQueue();
        copy.WaitPast(c.queued + 2000);
        EXPECT_EQ(copy.Copied(), c.copied);
        EXPECT_FALSE(copy.Holds(c.queued, c.queued + 1000));
        EXPECT_FALSE(copy.Moved(0, c.queued + 1000, 100));
        copy.Stop();
        EXPECT_EQ(files.Target().size(), c.copied);
    }
}

// Stopped with work queued, the copy ends after the piece in progress: whatever it had
// not copied by then, it does not claim.
TEST(MovieDataCopy, StoppedWithWorkQueuedClaimsOnlyWhatItCopied) {
    {
        SCOPED_TRACE("a move still waiting for the copy in place");
        Files files(8000);
        CMovieDataCopy copy(files.source.Handle(), files.target.Handle());
        copy.Queue(0, 1000);
        copy.QueueMove(7000, 5000, 100, 100);
        copy.WaitPast(1000);
        copy.Stop();
        EXPECT_FALSE(copy.Moved(7000, 5000, 100));
        EXPECT_FALSE(copy.Holds(5000, 5100));
        ExpectHeldBytesCopied(files, copy, {0, 1000});
        EXPECT_EQ(copy.Copied(), 1000u);
        EXPECT_EQ(files.Target().size(), 1000u);
    }
    {
        SCOPED_TRACE("stopped before anything was queued");
        Files files(8000);
        CMovieDataCopy copy(files.source.Handle(), files.target.Handle());
        copy.Stop();
        copy.Queue(0, 1000);
        copy.WaitPast(1000);
        EXPECT_FALSE(copy.Holds(0, 2));
        EXPECT_EQ(copy.Copied(), 0u);
        EXPECT_EQ(files.Target().size(), 0u);
    }
    {
        // How far the copy got depends on the threads; what it claims must match it.
        SCOPED_TRACE("stopped in the middle of a long range");
        Files files(24 * MiB);
        CMovieDataCopy copy(files.source.Handle(), files.target.Handle());
        copy.Queue(0, 24 * MiB);
        copy.Stop();
        const std::uint64_t copied = copy.Copied();
        EXPECT_EQ(copy.Extent(), copied);
        if (copied != 0)
            ExpectHeldBytesCopied(files, copy, {0, copied});
        EXPECT_FALSE(copy.Holds(0, copied + 2));
        EXPECT_EQ(files.Target().size(), copied);
    }
}
