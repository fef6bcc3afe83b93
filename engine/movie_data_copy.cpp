#include "engine/movie_data_copy.h"

#include "platform/signals.h"

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>

namespace {

// Small enough that a stop, or a writer waiting for one stretch, is not kept waiting
// long; large enough that the calls cost nothing beside the bytes.
constexpr std::uint64_t PieceSize = 8u << 20;

// How far past the place it asks for the writer waits once the scan is over.
constexpr std::uint64_t WaitStretch = 8u << 20;

} // namespace

CMovieDataCopy::~CMovieDataCopy() {
    Stop();
}

void CMovieDataCopy::Queue(std::uint64_t from, std::uint64_t to) {
    if (to <= from)
        return;
    {
        const std::lock_guard lock(mutex);
        if (stopping || ended)
            return;
        try {
            if (!inPlace.empty() && inPlace.back().to == from)
                inPlace.back().to = to;
            else
                inPlace.push_back({from, to});
        } catch (const std::bad_alloc&) {
            GiveUp();
            return;
        }
        StartIfNeeded();
    }
    queued.notify_one();
}

void CMovieDataCopy::QueueMove(std::uint64_t from, std::uint64_t to, std::uint64_t length,
                               std::uint64_t changed) {
    if (length == 0)
        return;
    {
        const std::lock_guard lock(mutex);
        if (stopping || ended)
            return;
        try {
            pendingMoves.push_back({from, to, length, std::min(changed, length)});
        } catch (const std::bad_alloc&) {
            GiveUp();
            return;
        }
        StartIfNeeded();
    }
    // No wake-up: a move waits for the copy in place to pass its place, and the copy
    // takes it up between its pieces; a copy that waits for work is woken by the next
    // range or by the end of the queue. Waking it for every index chunk would cost two
    // switches between the threads each.
}

void CMovieDataCopy::CloseQueue() {
    {
        const std::lock_guard lock(mutex);
        closed = true;
    }
    queued.notify_one();
}

void CMovieDataCopy::StartIfNeeded() {
    if (!thread.joinable())
        StartThread();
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
    inPlace.clear();
    pendingMoves.clear();
    nextMove = 0;
}

// A move goes once the copy in place has passed its target, so that nothing copies over
// it later, or once nothing more comes to copy in place.
bool CMovieDataCopy::MoveIsDue() const noexcept {
    if (nextMove == pendingMoves.size())
        return false;
    const Move& move = pendingMoves[nextMove];
    if (inPlace.empty())
        return closed || (!copied.empty() && copied.back().to >= move.to + move.length);
    return inPlace.front().from >= move.to + move.length;
}

bool CMovieDataCopy::Passed(std::uint64_t position) const noexcept {
    if (ended)
        return true;
    if (copying && piece.from < position)
        return false;
    if (!inPlace.empty() && inPlace.front().from < position)
        return false;
    return nextMove == pendingMoves.size() || pendingMoves[nextMove].to >= position;
}

void CMovieDataCopy::WaitPast(std::uint64_t position) {
    std::unique_lock lock(mutex);
    if (Passed(position))
        return;
    // The writer asks once for every index chunk. Once nothing more comes to copy, it
    // waits for a stretch further on instead, so that the copy wakes it once a stretch.
    const std::uint64_t target =
        closed && position <= std::numeric_limits<std::uint64_t>::max() - WaitStretch
            ? position + WaitStretch
            : position;
    waitingFor = target;
    progressed.wait(lock, [this, target] { return Passed(target); });
    waitingFor.reset();
}

// Wakes the writer only once the copy is where it waits for.
void CMovieDataCopy::NotifyProgress() {
    if (waitingFor && Passed(*waitingFor))
        progressed.notify_all();
}

bool CMovieDataCopy::Holds(std::uint64_t from, std::uint64_t to) const {
    const std::lock_guard lock(mutex);
    return HeldInPlace(from, to);
}

bool CMovieDataCopy::HeldInPlace(std::uint64_t from, std::uint64_t to) const noexcept {
    auto after = std::upper_bound(copied.begin(), copied.end(), from,
                                  [](std::uint64_t at, const Range& range) { return at < range.from; });
    if (after == copied.begin())
        return false;
    --after;
    if (after->to < to)
        return false;
    // Moves go in the order of their targets.
    const auto move = std::lower_bound(
        moves.begin(), moves.end(), from,
        [](const Move& done, std::uint64_t at) { return done.to + done.length <= at; });
    return move == moves.end() || move->to >= to;
}

bool CMovieDataCopy::Moved(std::uint64_t from, std::uint64_t to, std::uint64_t length) const {
    const std::lock_guard lock(mutex);
    const auto found = std::lower_bound(moves.begin(), moves.end(), to,
                                        [](const Move& move, std::uint64_t at) { return move.to < at; });
    return found != moves.end() && found->to == to && found->from == from &&
           found->length == length;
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
    GiveUp();
}

void CMovieDataCopy::NoteInPlace(std::uint64_t from, std::uint64_t to) {
    if (!copied.empty() && copied.back().to == from)
        copied.back().to = to;
    else
        copied.push_back({from, to});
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

bool CMovieDataCopy::CopyUnlocked(std::unique_lock<std::mutex>& lock, std::uint64_t from,
                                  std::uint64_t to, std::uint64_t length, std::uint64_t& moved) {
    piece = {to, to + length};
    copying = true;
    lock.unlock();
    moved = 0;
    // A file system that shares blocks copies a piece that ends inside a block only up to
    // that block, and the rest takes another call.
    bool copiedAll = true;
    while (copiedAll && moved < length) {
        std::uint64_t once = 0;
        copiedAll = platform::CopyFileRangeAt(sourceHandle, from + moved, targetHandle, to + moved,
                                              length - moved, once, &knownData);
        moved += once;
        if (once == 0)
            break;
    }
    lock.lock();
    copying = false;
    total += moved;
    extent = std::max(extent, to + moved);
    // A kernel that cannot copy between these files, a fault or a source that ended
    // early: the writer copies the rest.
    return copiedAll && moved == length;
}

void CMovieDataCopy::CopyPieces(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        queued.wait(lock, [this] { return stopping || MoveIsDue() || !inPlace.empty(); });
        if (stopping)
            return;
        std::uint64_t moved = 0;
        if (MoveIsDue()) {
            const Move move = pendingMoves[nextMove++];
            // The rest of the place holds what the move would put there only where the
            // copy in place put it there.
            const std::uint64_t count = HeldInPlace(move.to, move.to + move.length)
                                            ? move.changed
                                            : move.length;
            const bool whole = count == 0 || CopyUnlocked(lock, move.from, move.to, count, moved);
            // A move counts only whole: a part of one is copied again by the writer.
            if (!whole)
                break;
            moves.push_back(move);
        } else {
            const std::uint64_t from = inPlace.front().from;
            const std::uint64_t count = std::min(inPlace.front().to - from, PieceSize);
            inPlace.front().from += count;
            if (inPlace.front().from == inPlace.front().to)
                inPlace.erase(inPlace.begin());
            const bool whole = CopyUnlocked(lock, from, from, count, moved);
            if (moved != 0)
                NoteInPlace(from, from + moved);
            if (!whole)
                break;
        }
        NotifyProgress();
    }
    GiveUp();
}
