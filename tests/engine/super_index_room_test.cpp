#include "engine/super_index_room.h"
#include "tests/support/byte_writer.h"

#include <gtest/gtest.h>
#include <optional>

using namespace test_support;

namespace {

// A header list of one stream: RIFF header, hdrl with avih and a strl of strh and strf,
// then `tail` (what lies between the header list and the movi list).
Bytes Header(const Bytes& strlTail, const Bytes& tail, bool unsized = false) {
    ByteWriter w;
    w.FourCC("RIFF").U32(0).FourCC("AVI ");
    const std::size_t hdrl = w.Size();
    w.FourCC("LIST").U32(0).FourCC("hdrl").FourCC("avih").U32(4).U32(7);
    const std::size_t strl = w.Size();
    w.FourCC("LIST").U32(0).FourCC("strl").FourCC("strh").U32(4).FourCC("vids");
    w.FourCC("strf").U32(3).U8(1).U8(2).U8(3).U8(0).Raw(strlTail);
    if (!unsized) {
        w.PatchU32(strl + 4, static_cast<std::uint32_t>(w.Size() - strl - 8));
        w.PatchU32(hdrl + 4, static_cast<std::uint32_t>(w.Size() - hdrl - 8));
    }
    w.Raw(tail);
    return w.bytes;
}

Bytes Junk(std::uint32_t payload) {
    ByteWriter w;
    w.FourCC("JUNK").U32(payload).Zeros(payload);
    return w.bytes;
}

} // namespace

// The header list is laid out anew in its own bytes: every chunk kept, in order, the stream
// list closed by the room a super index takes (32 bytes and 16 an entry), sizes given to
// lists a cut left unsized, JUNK for what is left; nothing where the room is not there or
// the bytes are no header list.
TEST(SuperIndexRooms, HeaderListLaidOutAnewInItsOwnBytes) {
    // What the rebuilt list of one stream with a room of two entries holds, without a tail.
    const Bytes rebuilt = [] {
        ByteWriter w;
        w.FourCC("RIFF").U32(0).FourCC("AVI ").FourCC("LIST").U32(4 + 12 + 12 + 12 + 12 + 64);
        w.FourCC("hdrl").FourCC("avih").U32(4).U32(7);
        w.FourCC("LIST").U32(4 + 12 + 12 + 64).FourCC("strl").FourCC("strh").U32(4).FourCC("vids");
        w.FourCC("strf").U32(3).U8(1).U8(2).U8(3).U8(0);
        w.FourCC("JUNK").U32(56).Zeros(56);
        return w.bytes;
    }();
    const auto withJunk = [&](std::uint32_t payload) {
        Bytes bytes = rebuilt;
        const Bytes junk = Junk(payload);
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        return bytes;
    };
    // Sized odml lists, each inside the one before.
    const Bytes nested = [] {
        Bytes inner;
        for (int i = 0; i < 5; ++i) {
            ByteWriter w;
            w.FourCC("LIST").U32(static_cast<std::uint32_t>(4 + inner.size())).FourCC("odml").Raw(inner);
            inner = w.bytes;
        }
        return inner;
    }();
    const struct {
        const char* name;
        Bytes header;
        std::optional<Bytes> expected;
    } cases[] = {
        {"room from padding behind the list", Header({}, Junk(100)), withJunk(36)},
        {"room from the stream's own smaller room", Header(Junk(16), Junk(60)), withJunk(20)},
        {"exactly the room needed", Header({}, Junk(56)), rebuilt},
        {"unsized lists, zeros behind them", Header({}, Bytes(64, 0), true), rebuilt},
        {"too little room", Header({}, Junk(40)), std::nullopt},
        {"room a JUNK header cannot fill", Header({}, Junk(60)), std::nullopt},
        {"a chunk past the end", Header({}, {'J', 'U', 'N', 'K', 200, 0, 0, 0}), std::nullopt},
        {"lists nested past a header list's depth", Header(nested, Junk(100)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Bytes> result = WithSuperIndexRooms(c.header, 2);
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_EQ(result->size(), c.header.size());
            EXPECT_EQ(*result, *c.expected);
        }
    }
}
