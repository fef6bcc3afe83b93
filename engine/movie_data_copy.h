#pragma once

#include "platform/file_io.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// What the scan hands to a copy that runs beside it, and what the writer asks of it.
//
// Threading: every call comes from the repair's one thread; an implementation that copies
// on a thread of its own keeps that thread to itself, and no error of it ever reaches the
// caller: what it could not copy is simply not held, and the writer copies it. Its thread
// writes into the target while the writer does, so the writer writes in front of a
// position of the target only after WaitPast has passed it, and the target's size may be
// cut back only after Stop. Stop, or the destructor, joins that thread: the copy must end
// before the source and target handles close.
class IMovieDataCopy {
public:
    virtual ~IMovieDataCopy() = default;

    // Whether queued work goes anywhere: where it does not, the scan need not work out
    // what to queue.
    virtual bool Active() const noexcept = 0;
    // The walk has passed [from, to): copy it to the same position in the target. Ranges
    // come in file order; the call returns at once.
    virtual void Queue(std::uint64_t from, std::uint64_t to) = 0;
    // Copies the `length` bytes at `from` to `to` in the target, once the copy in place has
    // passed that place: how an index chunk moves in front of the frames it lists. Moves
    // come in the order of their targets. Where the copy in place put bytes there that
    // equal the moved ones from `changed` on, only the first `changed` are copied.
    virtual void QueueMove(std::uint64_t from, std::uint64_t to, std::uint64_t length,
                           std::uint64_t changed) = 0;
    // Nothing more comes to copy in place; moves that wait for it go ahead.
    virtual void CloseQueue() = 0;
    // Waits until nothing queued is left to copy in front of `position` of the target, or
    // the copy ended: the target may then be written there without the copy writing over
    // it later.
    virtual void WaitPast(std::uint64_t position) = 0;
    // Whether [from, to) lies in the target as copied to the same position, with no move
    // over it; for a range WaitPast has passed.
    virtual bool Holds(std::uint64_t from, std::uint64_t to) const = 0;
    // Whether the move of `length` bytes from `from` to `to` is done; for a target
    // WaitPast has passed.
    virtual bool Moved(std::uint64_t from, std::uint64_t to, std::uint64_t length) const = 0;
    // Whether the copy writes into the file behind `handle`: what it copied counts only
    // for a writer of that file.
    virtual bool Targets(platform::NativeHandle handle) const noexcept = 0;
    // Ends the copy after the piece in progress; what was queued and not copied stays so.
    virtual void Stop() = 0;
};

// No copy beside the scan: the writer copies everything itself.
class CNoMovieDataCopy final : public IMovieDataCopy {
public:
    bool Active() const noexcept override { return false; }
    void Queue(std::uint64_t, std::uint64_t) override {}
    void QueueMove(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) override {}
    void CloseQueue() override {}
    void WaitPast(std::uint64_t) override {}
    bool Holds(std::uint64_t, std::uint64_t) const override { return false; }
    bool Moved(std::uint64_t, std::uint64_t, std::uint64_t) const override { return false; }
    bool Targets(platform::NativeHandle) const noexcept override { return false; }
    void Stop() override {}
};

// Copies movie data into the repaired file on a thread of its own while the scan is still
// walking it. Every kept byte of the movie data keeps its position, so a stretch the walk
// has passed belongs at the same place in the repaired file, and the copy can go on while
// the walk reads the headers further on; it also moves the recorder's index chunks into
// their new places. The writer then puts only what is new around it. The copy is a help,
// never a must: what it could not copy (another file system, a fault, a stop) the writer
// copies itself as it would without it, and meets any fault there.
class CMovieDataCopy final : public IMovieDataCopy {
public:
    CMovieDataCopy(platform::NativeHandle source, platform::NativeHandle target) noexcept
        : sourceHandle(source), targetHandle(target) {}
    ~CMovieDataCopy();
    CMovieDataCopy(const CMovieDataCopy&) = delete;
    CMovieDataCopy& operator=(const CMovieDataCopy&) = delete;

    bool Active() const noexcept override { return true; }
    void Queue(std::uint64_t from, std::uint64_t to) override;
    void QueueMove(std::uint64_t from, std::uint64_t to, std::uint64_t length,
                   std::uint64_t changed) override;
    void CloseQueue() override;
    void WaitPast(std::uint64_t position) override;
    bool Holds(std::uint64_t from, std::uint64_t to) const override;
    bool Moved(std::uint64_t from, std::uint64_t to, std::uint64_t length) const override;
    bool Targets(platform::NativeHandle handle) const noexcept override {
        return handle == targetHandle;
    }
    // The end of the furthest byte the copy put into the target.
    std::uint64_t Extent() const;
    // How many bytes it copied in all.
    std::uint64_t Copied() const;
    void Stop() override;

private:
    struct Range {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
    };
    struct Move {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        std::uint64_t length = 0;
        std::uint64_t changed = 0;
    };

    bool StartThread();
    void StartIfNeeded();
    bool MoveIsDue() const noexcept;
    // Whether nothing queued is left to copy in front of `position`, or the copy ended.
    bool Passed(std::uint64_t position) const noexcept;
    void NotifyProgress();
    bool HeldInPlace(std::uint64_t from, std::uint64_t to) const noexcept;
    void Run();
    void CopyPieces(std::unique_lock<std::mutex>& lock);
    // Copies `length` bytes from `from` to `to` with the lock released; false when the copy
    // gives up.
    bool CopyUnlocked(std::unique_lock<std::mutex>& lock, std::uint64_t from, std::uint64_t to,
                      std::uint64_t length, std::uint64_t& moved);
    void NoteInPlace(std::uint64_t from, std::uint64_t to);
    // Gives the rest up: the writer copies it.
    void GiveUp() noexcept;

    platform::NativeHandle sourceHandle;
    platform::NativeHandle targetHandle;
    mutable std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable progressed;
    // Queued and not yet copied, each in file order; adjacent ranges joined.
    std::vector<Range> inPlace;
    std::vector<Move> pendingMoves;
    std::size_t nextMove = 0;
    bool closed = false;
    // What is being copied while `copying`, by its place in the target; it is no longer
    // in the queues.
    Range piece;
    bool copying = false;
    // Done: copies in place in file order, adjacent ranges joined, and moves.
    std::vector<Range> copied;
    std::vector<Move> moves;
    std::uint64_t extent = 0;
    std::uint64_t total = 0;
    bool stopping = false;
    bool ended = false;
    // Where the writer waits for the copy to get past, while it waits.
    std::optional<std::uint64_t> waitingFor;
    // Where the source holds data, as last asked.
    platform::KnownData knownData;
    std::thread thread;
};
