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
    if (to <= from)
        return;
    {
        const std::lock_guard lock(mutex);
        if (stopping || ended)
            return;
        try {
            if (!pending.empty() && pending.back().to == from)
                pending.back().to = to;
            else
                pending.push_back({from, to});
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

void CMovieDataCopy::WaitPast(std::uint64_t position) {
    std::unique_lock lock(mutex);
    progressed.wait(lock, [this, position] {
        if (ended)
            return true;
        if (copying && piece.from < position)
            return false;
        return pending.empty() || pending.front().from >= position;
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

std::uint64_t CMovieDataCopy::Extent() const {
    const std::lock_guard lock(mutex);
    return copied.empty() ? 0 : copied.back().to;
}

std::uint64_t CMovieDataCopy::Copied() const {
    const std::lock_guard lock(mutex);
    std::uint64_t total = 0;
    for (const Range& range : copied)
        total += range.to - range.from;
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

void CMovieDataCopy::NoteCopied(std::uint64_t from, std::uint64_t to) {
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

void CMovieDataCopy::CopyPieces(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        queued.wait(lock, [this] { return stopping || !pending.empty(); });
        if (stopping)
            return;
        Range& next = pending.front();
        piece = {next.from, next.from + std::min(next.to - next.from, PieceSize)};
        next.from = piece.to;
        if (next.from == next.to)
            pending.erase(pending.begin());
        copying = true;
        lock.unlock();
        std::uint64_t moved = 0;
        const bool copiedAll = platform::CopyFileRangeAt(sourceHandle, piece.from, targetHandle,
                                                         piece.from, piece.to - piece.from, moved);
        lock.lock();
        copying = false;
        if (moved != 0)
            NoteCopied(piece.from, piece.from + moved);
        // A kernel that cannot copy between these files, a fault or a source that ended
        // early: the writer copies the rest.
        if (!copiedAll || moved != piece.to - piece.from) {
            GiveUp();
            return;
        }
        progressed.notify_all();
    }
}
