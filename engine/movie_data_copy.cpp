#include "engine/movie_data_copy.h"

#include "platform/signals.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace {

// Small enough that a stop, or a writer waiting for one stretch, is not kept waiting
// long; large enough that the calls cost nothing beside the bytes.
constexpr std::uint64_t PieceSize = 8u << 20;

} // namespace

CMovieDataCopy::~CMovieDataCopy() {
    Stop();
}

void CMovieDataCopy::Queue(std::uint64_t from, std::uint64_t to) {
    if (to > from)
        Add({from, to, from});
}

void CMovieDataCopy::QueueMove(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
    if (length != 0)
        Add({from, from + length, to});
}

void CMovieDataCopy::Add(const Job& job) {
    {
        const std::lock_guard lock(mutex);
        if (stopping || ended)
            return;
        try {
            if (job.InPlace() && !pending.empty() && pending.back().InPlace() &&
                pending.back().to == job.from)
                pending.back().to = job.to;
            else
                pending.push_back(job);
        } catch (const std::bad_alloc&) {
            GiveUp();
            return;
        }
        if (!thread.joinable() && !StartThread())
            return;
    }
    queued.notify_one();
}

// Without a thread of its own there is no copy beside the scan, and the writer copies
// everything.
bool CMovieDataCopy::StartThread() {
    try {
        thread = std::thread([this] { Run(); });
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    GiveUp();
    ended = true;
    return false;
}

void CMovieDataCopy::GiveUp() noexcept {
    stopping = true;
    pending.clear();
}

// In-place ranges come in file order and so do moves, each behind the in-place range that
// covers its target: the first of each kind is the lowest.
void CMovieDataCopy::WaitPast(std::uint64_t position) {
    std::unique_lock lock(mutex);
    progressed.wait(lock, [this, position] {
        if (ended)
            return true;
        if (copying && piece.target < position)
            return false;
        bool inPlaceSeen = false;
        bool moveSeen = false;
        for (const Job& job : pending) {
            bool& seen = job.InPlace() ? inPlaceSeen : moveSeen;
            if (seen)
                continue;
            if (job.target < position)
                return false;
            seen = true;
            if (inPlaceSeen && moveSeen)
                break;
        }
        return true;
    });
}

bool CMovieDataCopy::Holds(std::uint64_t from, std::uint64_t to) const {
    const std::lock_guard lock(mutex);
    auto after = std::upper_bound(copied.begin(), copied.end(), from,
                                  [](std::uint64_t at, const Range& range) { return at < range.from; });
    if (after == copied.begin())
        return false;
    --after;
    return after->to >= to;
}

bool CMovieDataCopy::Moved(std::uint64_t from, std::uint64_t to, std::uint64_t length) const {
    const std::lock_guard lock(mutex);
    const auto found = std::lower_bound(moves.begin(), moves.end(), to,
                                        [](const Move& move, std::uint64_t at) { return move.to < at; });
    if (found == moves.end() || found->to != to || found->from != from || found->length != length)
        return false;
    return true;
}

std::uint64_t CMovieDataCopy::Extent() const {
    const std::lock_guard lock(mutex);
    return extent;
}

std::uint64_t CMovieDataCopy::Copied() const {
    const std::lock_guard lock(mutex);
    return total;
}

void CMovieDataCopy::Stop() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    queued.notify_all();
    if (thread.joinable())
        thread.join();
    const std::lock_guard lock(mutex);
    ended = true;
    pending.clear();
}

void CMovieDataCopy::NoteCopied(const Job& done, std::uint64_t count) {
    total += count;
    extent = std::max(extent, done.target + count);
    if (!done.InPlace()) {
        // A move counts only whole: a part of one is copied again by the writer.
        if (count == done.to - done.from)
            moves.push_back({done.from, done.target, count});
        return;
    }
    if (!copied.empty() && copied.back().to == done.from)
        copied.back().to = done.from + count;
    else
        copied.push_back({done.from, done.from + count});
}

void CMovieDataCopy::Run() {
    // Ctrl-C and the terminal's resizing stay with the thread that handles them.
    const platform::SignalsHeld signalsStayOnTheMainThread;
    std::unique_lock lock(mutex);
    try {
        CopyPieces(lock);
    } catch (const std::bad_alloc&) {
        // Bytes copied and not noted are copied again by the writer.
        copying = false;
        GiveUp();
    }
    ended = true;
    lock.unlock();
    progressed.notify_all();
}

void CMovieDataCopy::CopyPieces(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        queued.wait(lock, [this] { return stopping || !pending.empty(); });
        if (stopping)
            return;
        Job& next = pending.front();
        // Moves go whole, so that each is done or not.
        const std::uint64_t count =
            next.InPlace() ? std::min(next.to - next.from, PieceSize) : next.to - next.from;
        piece = {next.from, next.from + count, next.target};
        next.from += count;
        next.target += count;
        if (next.from == next.to)
            pending.erase(pending.begin());
        copying = true;
        lock.unlock();
        std::uint64_t moved = 0;
        const bool copiedAll = platform::CopyFileRangeAt(sourceHandle, piece.from, targetHandle,
                                                         piece.target, count, moved);
        lock.lock();
        copying = false;
        if (moved != 0)
            NoteCopied(piece, moved);
        // A kernel that cannot copy between these files, a fault or a source that ended
        // early: the writer copies the rest.
        if (!copiedAll || moved != count) {
            GiveUp();
            return;
        }
        progressed.notify_all();
    }
}
