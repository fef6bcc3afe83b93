#include "engine/super_index_room.h"

#include "engine/avi_format/chunk_layout.h"
#include "engine/avi_format/four_cc.h"
#include "engine/avi_format/little_endian.h"

#include <algorithm>

using namespace AVIFormat;

namespace {

constexpr std::uint64_t SuperIndexEntrySize = IndexEntrySize(IndexOfIndexes, false);

struct Item {
    FourCC id = 0;
    // Of a list: its type, and whether its items were read one by one.
    FourCC type = 0;
    bool entered = false;
    // A chunk's payload, or the payload behind the type of a list that was not entered.
    std::uint64_t payloadAt = 0;
    std::uint64_t payloadSize = 0;
    std::vector<Item> items;
};

class CHeaderParser {
public:
    explicit CHeaderParser(const std::vector<std::uint8_t>& headerBytes) : bytes(headerBytes) {}

    // The items of [position, end), up to the header of a list where `untilList`: `position`
    // is left where they end. False where they are no items.
    bool Items(std::uint64_t& position, std::uint64_t end, bool untilList, std::vector<Item>& items,
               int depth = 0) {
        // The header list holds stream lists and the odml list, and nothing lies deeper.
        if (depth > MaxDepth)
            return false;
        while (position < end) {
            if (ZerosAt(position)) {
                // Zero bytes a recorder leaves between its lists: room like JUNK.
                while (position < end && bytes[position] == 0)
                    ++position;
                continue;
            }
            if (end - position < ChunkHeaderSize || ++count > MaxItems)
                return false;
            Item item;
            item.id = Load(position);
            const std::uint32_t size = LoadLittleEndian<std::uint32_t>(bytes.data() + position + 4);
            if (item.id != fourcc::List) {
                if (size > end - position - ChunkHeaderSize)
                    return false;
                item.payloadAt = position + ChunkHeaderSize;
                item.payloadSize = size;
                position = std::min(end, item.payloadAt + PaddedSize(size));
                items.push_back(std::move(item));
                continue;
            }
            if (untilList)
                return true;
            if (end - position < ListHeaderSize)
                return false;
            item.type = Load(position + ChunkHeaderSize);
            item.entered = item.type == fourcc::Hdrl || item.type == fourcc::Strl ||
                           item.type == fourcc::Odml;
            std::uint64_t inside = position + ListHeaderSize;
            if (size >= 4) {
                if (size > end - position - ChunkHeaderSize)
                    return false;
                const std::uint64_t listEnd = position + ChunkHeaderSize + size;
                if (item.entered && !Items(inside, listEnd, false, item.items, depth + 1))
                    return false;
                item.payloadAt = position + ListHeaderSize;
                item.payloadSize = size - 4;
                position = std::min(end, position + ChunkHeaderSize + PaddedSize(size));
            } else {
                // Left unsized by a cut-off writer: the header list reaches to the movi
                // list, any other list to the next list.
                if (!item.entered ||
                    !Items(inside, end, item.type != fourcc::Hdrl, item.items, depth + 1))
                    return false;
                position = inside;
            }
            items.push_back(std::move(item));
        }
        return true;
    }

private:
    static constexpr int MaxItems = 4096;
    static constexpr int MaxDepth = 2;

    FourCC Load(std::uint64_t position) const {
        return LoadLittleEndian<FourCC>(bytes.data() + position);
    }
    bool ZerosAt(std::uint64_t position) const {
        return bytes[position] == 0;
    }

    const std::vector<std::uint8_t>& bytes;
    int count = 0;
};

class CHeaderEmitter {
public:
    CHeaderEmitter(const std::vector<std::uint8_t>& headerBytes, std::uint64_t superIndexRoom)
        : bytes(headerBytes), room(superIndexRoom) {}

    void Items(const std::vector<Item>& items, FourCC within) {
        for (const Item& item : items) {
            if (item.id == fourcc::List) {
                List(item);
                continue;
            }
            // Rooms and super indexes of stream lists are laid out anew, and JUNK elsewhere
            // is room, but for the odml list a writer reserves as JUNK.
            if ((item.id == fourcc::Junk && !HoldsOdml(item)) ||
                (item.id == fourcc::Indx && within == fourcc::Strl))
                continue;
            Chunk(item.id, item.payloadAt, item.payloadSize);
        }
    }

    std::vector<std::uint8_t> out;

private:
    void List(const Item& list) {
        const std::size_t start = out.size();
        Put(fourcc::List);
        Put(0);
        Put(list.type);
        if (!list.entered) {
            Copy(list.payloadAt, list.payloadSize);
        } else {
            Items(list.items, list.type);
            if (list.type == fourcc::Strl) {
                Put(fourcc::Junk);
                Put(static_cast<std::uint32_t>(room - ChunkHeaderSize));
                out.resize(out.size() + room - ChunkHeaderSize, 0);
            }
        }
        StoreLittleEndian(out.data() + start + 4,
                          static_cast<std::uint32_t>(out.size() - start - ChunkHeaderSize));
        if (out.size() % 2 != 0)
            out.push_back(0);
    }

    void Chunk(FourCC id, std::uint64_t at, std::uint64_t size) {
        Put(id);
        Put(static_cast<std::uint32_t>(size));
        Copy(at, size);
        if (size % 2 != 0)
            out.push_back(0);
    }

    bool HoldsOdml(const Item& junk) const {
        return junk.payloadSize >= 4 &&
               LoadLittleEndian<FourCC>(bytes.data() + junk.payloadAt) == fourcc::Odml;
    }

    void Put(std::uint32_t value) {
        std::uint8_t field[4];
        StoreLittleEndian(field, value);
        out.insert(out.end(), field, field + 4);
    }

    void Copy(std::uint64_t at, std::uint64_t size) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        const auto available = std::min<std::uint64_t>(size, bytes.size() - at);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(available));
        // A chunk whose pad byte the header's end cut off.
        out.resize(out.size() + (size - available), 0);
    }

    const std::vector<std::uint8_t>& bytes;
    std::uint64_t room;
};

} // namespace

std::optional<std::vector<std::uint8_t>> WithSuperIndexRooms(const std::vector<std::uint8_t>& header,
                                                            std::size_t entries) {
    if (header.size() < ListHeaderSize)
        return std::nullopt;
    CHeaderParser parser(header);
    std::vector<Item> items;
    std::uint64_t position = ListHeaderSize;
    if (!parser.Items(position, header.size(), false, items))
        return std::nullopt;
    CHeaderEmitter emitter(header, IndexChunkHeaderSize + SuperIndexEntrySize * entries);
    emitter.out.assign(header.begin(), header.begin() + ListHeaderSize);
    emitter.Items(items, fourcc::Riff);
    std::vector<std::uint8_t>& rebuilt = emitter.out;
    if (rebuilt.size() > header.size())
        return std::nullopt;
    const std::uint64_t left = header.size() - rebuilt.size();
    if (left != 0) {
        if (left < ChunkHeaderSize)
            return std::nullopt;
        const std::size_t at = rebuilt.size();
        rebuilt.resize(header.size(), 0);
        StoreLittleEndian(rebuilt.data() + at, fourcc::Junk);
        StoreLittleEndian(rebuilt.data() + at + 4, static_cast<std::uint32_t>(left - ChunkHeaderSize));
    }
    return std::move(rebuilt);
}
