#pragma once

#include "engine/avi_format/four_cc.h"

#include <cstdint>
#include <vector>

// In-memory mirrors of the AVI and OpenDML structures, fields in file order.
namespace AVIFormat {

inline constexpr std::uint32_t MainHeaderSize = 56;
inline constexpr std::uint32_t StreamHeaderSize = 56;
inline constexpr std::uint32_t BitmapHeaderSize = 40;
inline constexpr std::uint32_t ExtendedHeaderSize = 248;
inline constexpr std::uint32_t IndexHeaderSize = 24;
inline constexpr std::uint32_t Avi1IndexEntrySize = 16;

inline constexpr std::uint32_t AviFlagHasIndex = 0x10;
inline constexpr std::uint32_t AviFlagTrustCkType = 0x800;
inline constexpr std::uint32_t Avi1FlagKeyframe = 0x10;
inline constexpr std::uint32_t BiBitfields = 3;
inline constexpr std::uint32_t IndexSizeNotKeyFrame = 0x80000000u;

inline constexpr std::uint32_t IndexOfIndexes = 0;
inline constexpr std::uint32_t IndexOfChunks = 1;

// "avih"
struct MainAviHeader {
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t maxBytesPerSec = 0;
    std::uint32_t paddingGranularity = 0;
    std::uint32_t flags = 0;
    std::uint32_t totalFrames = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t streams = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t reserved[4] = {};
};

// "strh"
struct StreamHeader {
    FourCC fccType = 0;
    FourCC fccHandler = 0;
    std::uint32_t flags = 0;
    std::uint16_t priority = 0;
    std::uint16_t language = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t quality = 0;
    std::uint32_t sampleSize = 0;
    std::int16_t frameLeft = 0;
    std::int16_t frameTop = 0;
    std::int16_t frameRight = 0;
    std::int16_t frameBottom = 0;
};

// "strf" of a video stream: a bitmap information header and its colour table.
struct StreamFormat {
    std::uint32_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
    std::vector<std::uint8_t> colourTable;
};

// The colour table length follows biCompression and biClrUsed, never biSize or the
// chunk size: three masks for bit fields, otherwise one quad per colour used.
constexpr std::uint64_t ColourTableLength(std::uint32_t compression,
                                          std::uint32_t clrUsed) noexcept {
    return compression == BiBitfields ? 12u : 4ull * clrUsed;
}

// "dmlh"; the remaining 244 bytes are zero.
struct ExtendedAviHeader {
    std::uint32_t totalFrames = 0;
};

// Header of "indx" and of the "ix##" standard index chunks.
struct IndexHeader {
    std::uint16_t longsPerEntry = 0;
    std::uint32_t indexType = 0;
    bool is2Field = false;
    std::uint32_t entriesInUse = 0;
    FourCC chunkId = 0;
    std::uint64_t baseOffset = 0;
    std::uint32_t reserved = 0;
};

struct IndexEntry {
    std::uint64_t offset = 0;
    std::uint32_t offsetField2 = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    bool isKeyFrame = false;
};

constexpr std::uint32_t IndexEntrySize(std::uint32_t indexType, bool is2Field) noexcept {
    if (indexType == IndexOfIndexes)
        return 16;
    return is2Field ? 12 : 8;
}

// "idx1" entry. The offset is the frame chunk's position in the file, held in 64 bits so
// that frames past 4 GiB are told apart; only those within a 32-bit reach are written.
struct Avi1IndexEntry {
    FourCC ckid = 0;
    std::uint32_t flags = 0;
    std::uint64_t chunkOffset = 0;
    std::uint32_t chunkLength = 0;
};

using Avi1Index = std::vector<Avi1IndexEntry>;

} // namespace AVIFormat
