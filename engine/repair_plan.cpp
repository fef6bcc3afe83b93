#include "engine/repair_plan.h"

#include "engine/avi_format/chunk_layout.h"

#include <algorithm>

using namespace AVIFormat;

namespace {

template <typename List> auto FirstAtOrAfter(const List& list, std::uint64_t position) {
    return std::lower_bound(list.begin(), list.end(), position,
                            [](const auto& item, std::uint64_t at) { return item.position < at; });
}

} // namespace

std::vector<HeaderPatch> JunkChunkHeaders(const JunkSpan& span) {
    std::vector<HeaderPatch> headers;
    // No span of the plan is shorter than one header; none such can be framed.
    if (span.length < ChunkHeaderSize)
        return headers;
    std::uint64_t at = span.position;
    for (std::uint64_t left = span.length; left != 0;) {
        std::uint64_t payload = left - ChunkHeaderSize;
        if (payload > MaxJunkPayload) {
            payload = MaxJunkPayload;
            // The rest must still hold a header of its own.
            if (left - ChunkHeaderSize - payload < ChunkHeaderSize)
                payload -= ChunkHeaderSize;
        }
        headers.push_back({at, fourcc::Junk, static_cast<std::uint32_t>(payload)});
        at += ChunkHeaderSize + payload;
        left -= ChunkHeaderSize + payload;
    }
    return headers;
}

std::vector<HeaderPatch> RepairPlan::HeadersWithin(std::uint64_t from, std::uint64_t to) const {
    std::vector<HeaderPatch> headers(FirstAtOrAfter(restoredHeaders, from),
                                     FirstAtOrAfter(restoredHeaders, to));
    // A span that began before `from` may still have chained headers inside it.
    auto s = FirstAtOrAfter(junkSpans, from);
    if (s != junkSpans.begin())
        --s;
    for (; s != junkSpans.end() && s->position < to; ++s) {
        for (const HeaderPatch& header : JunkChunkHeaders(*s)) {
            if (header.position >= from && header.position < to)
                headers.push_back(header);
        }
    }
    std::sort(headers.begin(), headers.end(),
              [](const HeaderPatch& a, const HeaderPatch& b) { return a.position < b.position; });
    return headers;
}

const RewrittenIndexChunk* RepairPlan::RewriteAt(std::uint64_t position) const noexcept {
    const auto found = FirstAtOrAfter(rewrittenIndexChunks, position);
    return found != rewrittenIndexChunks.end() && found->position == position ? &*found : nullptr;
}
