#pragma once

#include "engine/avi_format/avi_records.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace AVIFormat {

// The value for a 32-bit field of the file. The layout is planned so that every value
// fits; one that does not is a fault of the plan, raised rather than written cut short,
// and the repair ends as an input it cannot represent.
std::uint32_t Checked32(std::uint64_t value);

// Writes AVI structures through a borrowed output stream and keeps the running sizes of
// the RIFF and LIST lists that are open, patching each size field when its list ends.
// Every integer is one little-endian block write; a failed write raises
// CException(WriteFault). No pad byte is ever written.
class CChunkWriter {
public:
    struct OpenList {
        std::int64_t sizeFieldPosition = 0;
        // Counted in 64 bits; a size that does not fit its 32-bit field is never written.
        std::uint64_t size = 0;
    };

    explicit CChunkWriter(std::ostream& outputStream);

    // "AVI " and "AVIX" begin RIFF lists, every other type a LIST.
    std::uint32_t BeginList(FourCC listType);
    std::uint64_t EndList();
    std::uint32_t WriteChunkHeader(FourCC id, std::uint32_t size);
    std::uint32_t WriteBytes(const void* bytes, std::uint32_t count);
    std::uint32_t WriteMainHeader(const MainAviHeader& header);
    std::uint32_t WriteStreamHeader(const StreamHeader& header);
    std::uint32_t WriteStreamFormat(const StreamFormat& format);
    std::uint32_t WriteExtendedHeader(std::uint32_t totalFrames);
    std::uint32_t WriteIndex(FourCC id, const IndexHeader& header,
                             const std::vector<IndexEntry>& entries);
    std::uint32_t WriteAvi1Index(const Avi1Index& entries);

    std::uint64_t CurrentListSize() const noexcept;
    // Counts bytes that the kernel copied to the output's position around the writer.
    void CountCopied(std::uint64_t count) noexcept;
    // Moves past `count` bytes that are in the output already and belong to the current
    // list.
    void SkipWritten(std::uint64_t count);
    void SetCurrentListSize(std::uint64_t size) noexcept;
    // Overwrites a field written earlier without counting it again.
    void PatchUInt64At(std::int64_t position, std::uint64_t value);
    void PatchUInt32At(std::int64_t position, std::uint32_t value);

    // Positioning of the output, used as it is: a failed seek shows at the next write.
    // The writer keeps the position itself rather than asking the system for it.
    std::int64_t Position();
    void Seek(std::int64_t position);
    // Back to the furthest byte the writer has put, copied or skipped: the end of what
    // it made, whatever else the file may hold behind it.
    void SeekToEnd();
    std::int64_t End() const noexcept { return end; }
    std::ostream& Stream() noexcept { return output; }

private:
    void Put(const void* bytes, std::uint64_t count);
    void Advance(std::uint64_t count) noexcept;
    void AddToCurrentList(std::uint64_t count) noexcept;
    template <typename T> void PutLittleEndian(T value);
    template <typename Encode>
    void PutEntries(std::size_t count, std::size_t entrySize, Encode encode);

    // A whole number of entries of every index kind (8, 12 and 16 bytes), and large
    // enough that the legacy index of a long recording takes few calls.
    static constexpr std::size_t EntryBlockSize = 65520;

    std::vector<OpenList> openLists;
    std::ostream& output;
    std::int64_t position = 0;
    std::int64_t end = 0;
};

} // namespace AVIFormat
