// Another writer's file of one RIFF list grown past what that list describes, built sparse:
// the repair lays it out in several RIFF lists, each stream indexed in each.

#include "engine/clip_mender.h"
#include "engine/other_writer_lists.h"
#include "platform/last_error.h"
#include "tests/support/avi_reader.h"
#include "tests/support/engine_harness.h"
#include "tests/support/several_lists_faults.h"
#include "tests/support/sparse_other_writer_file.h"
#include "tests/support/sparse_recording.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

constexpr std::uint32_t MiB = 1u << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// The chunks with id `id` in the first bytes of `path`, where the header list lies, whole.
std::vector<Bytes> HeaderChunks(const std::filesystem::path& path, const std::string& id) {
    Bytes head(16 * 1024);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head.data()),
                                               static_cast<std::streamsize>(head.size()));
    std::vector<Bytes> chunks;
    for (std::size_t at = 0; at + 8 <= head.size(); ++at) {
        if (!std::equal(id.begin(), id.end(), head.begin() + static_cast<std::ptrdiff_t>(at)))
            continue;
        const std::size_t size = LoadU32(head, at + 4);
        chunks.emplace_back(head.begin() + static_cast<std::ptrdiff_t>(at),
                            head.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    }
    return chunks;
}

// Every chunk of every stream kept in order with its size; those of the first list where
// they lay, the later ones moved behind the lists in front of them; every list near 1 GiB;
// a strict reader finds every size, index and count in agreement; the stream headers and
// formats are the writer's.
void ExpectLaidOutInSeveral(const std::filesystem::path& input, const std::filesystem::path& output,
                            const std::vector<SparseChunk>& expected, std::size_t lists) {
    const AviFile file = ReadAviFile(output);
    EXPECT_EQ(file.faults, std::vector<std::string>{});
    EXPECT_EQ(SeveralListsStreamFaults(file), std::vector<std::string>{});
    ASSERT_EQ(file.riffs.size(), lists);
    for (const ListAt& riff : file.riffs)
        EXPECT_LE(riff.size, GiB + 32 * MiB) << "RIFF at " << riff.position;
    const std::vector<ChunkAt> chunks = StreamDataChunks(file);
    ASSERT_EQ(chunks.size(), expected.size());
    const std::uint64_t firstListEnd = file.riffs[0].position + 8 + file.riffs[0].size;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        ASSERT_EQ(chunks[i].id, expected[i].id) << "chunk " << i;
        ASSERT_EQ(chunks[i].size, expected[i].size) << "chunk " << i;
        if (chunks[i].position < firstListEnd)
            ASSERT_EQ(chunks[i].position, expected[i].position) << "chunk " << i;
        else
            ASSERT_GT(chunks[i].position, expected[i].position) << "chunk " << i;
    }
    for (const char* id : {"strh", "strf"}) {
        std::vector<Bytes> before = HeaderChunks(input, id);
        std::vector<Bytes> after = HeaderChunks(output, id);
        ASSERT_EQ(before.size(), 2u) << id;
        ASSERT_EQ(after.size(), 2u) << id;
        // Only the lengths and buffer sizes of the stream headers were stale.
        for (Bytes* chunk : {&before[0], &before[1], &after[0], &after[1]})
            if (std::string_view(id) == "strh")
                std::fill(chunk->begin() + 8 + 32, chunk->begin() + 8 + 40, 0);
        EXPECT_EQ(after, before) << id;
    }
}

} // namespace

// A file of one list too large for it is laid out in several, each stream indexed in each.
// Where a stream list has no room for its super index, the header list is laid out anew in
// its own bytes to make that room, from a writer's padding or another stream's larger room;
// where its bytes hold no such room, the file is refused and nothing is written.
TEST(LongOtherWriter, OneListPastFourGibibytesIsLaidOutInSeveral) {
    const struct {
        const char* name;
        std::uint32_t videoRoom;
        std::uint32_t audioRoom;
        std::uint32_t padding;
        bool repaired;
    } cases[] = {
        {"every stream list with room", 536, 536, 0, true},
        {"the sound's room missing, the headers padded", 536, 0, 4096, true},
        {"the sound's room missing, the video's large", 536, 0, 0, true},
        {"no room anywhere", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto input = dir / "long.avi";
        const auto output = dir / "long_fixed.avi";
        SparseOtherWriterFile spec = PastFourGibibytes();
        spec.videoSuperIndexRoom = c.videoRoom;
        spec.audioSuperIndexRoom = c.audioRoom;
        spec.headerPadding = c.padding;
        const WrittenOtherWriterFile written = WriteSparseOtherWriterFile(input, spec);
        ASSERT_GT(written.size, 4 * GiB + 256 * MiB);
        std::uint32_t systemError = 0;
        const RepairResult result = RepairFile(input, output, systemError, nullptr);
        if (!c.repaired) {
            EXPECT_EQ(result, RepairResult::InvalidFormat);
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        ASSERT_EQ(result, RepairResult::Repaired);
        ExpectLaidOutInSeveral(input, output, written.chunks, 5);
        const AviFile file = ReadAviFile(output);
        ASSERT_EQ(file.streams.size(), 2u);
        EXPECT_EQ(file.streams[0].length, written.chunks.size() / 2 + written.chunks.size() % 2);
        EXPECT_EQ(file.streams[1].length,
                  written.chunks.size() / 2 * (spec.soundSize / SparseSoundBlock));
    }
}

// The recorder's recordings with sound keep their header list as another writer's: past
// 4 GiB, the room it reserved for the video's super index holds both streams' super indexes,
// and its own index chunks, which list frames where they no longer lie or are named by no
// super index, become JUNK.
TEST(LongOtherWriter, TheRecordersSoundRecordingPastFourGibibytes) {
    TempDir dir;
    const auto input = dir / "long.avi";
    const auto output = dir / "long_fixed.avi";
    const SparseRecording spec = RecorderSoundPastFourGibibytes();
    const WrittenRecording written = WriteSparseRecording(input, spec);
    ASSERT_GT(written.size, 4 * GiB + 256 * MiB);
    std::uint32_t systemError = 0;
    ASSERT_EQ(RepairFile(input, output, systemError, nullptr), RepairResult::Repaired);
    ExpectLaidOutInSeveral(input, output, RecorderStreamChunks(written, spec), 5);
}

// A cancellation or a full disk inside a later list leaves nothing unfinished, under any
// name.
TEST(LongOtherWriter, CancelledOrOutOfSpaceInsideALaterList) {
    TempDir dir;
    const auto input = dir / "long.avi";
    const auto output = dir / "long_fixed.avi";
    WriteSparseOtherWriterFile(input, PastFourGibibytes());
    std::uint32_t systemError = 0;
    {
        SCOPED_TRACE("cancelled");
        RecordingClient all;
        ASSERT_EQ(RepairFile(input, output, systemError, &all), RepairResult::Repaired);
        std::filesystem::remove(output);
        const int scanPolls = ScanPolls(all);
        // The writer polls once behind each list but the last: cancelled behind the fourth
        // of five.
        ASSERT_EQ(all.polls - scanPolls, 4);
        RecordingClient cancelling(scanPolls + 4);
        EXPECT_EQ(RepairFile(input, output, systemError, &cancelling), RepairResult::Cancelled);
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_FALSE(std::filesystem::exists(output.string() + ".part"));
    }
    {
        SCOPED_TRACE("out of space");
        EXPECT_EQ(RepairWithFileSizeLimit(input, output, 3 * GiB, systemError), RepairResult::ErrorSave);
        EXPECT_EQ(systemError, platform::error_code::FileTooLarge);
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_FALSE(std::filesystem::exists(output.string() + ".part"));
    }
}

namespace {

// Walked data of one RIFF list: a chunk of `sizes[i]` bytes of stream `i % 2` after another,
// from the movi list at 2,048 on.
OtherWriterData Walked(const std::vector<std::uint32_t>& sizes) {
    OtherWriterData data;
    std::uint64_t position = 2048 + 12;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        data.chunks.push_back({AVIFormat::MakeFourCC(i % 2 == 0 ? "00dc" : "01wb"), position, sizes[i]});
        position += 8 + sizes[i] + sizes[i] % 2;
    }
    data.dataEnd = position;
    data.lists.push_back({0, 2048, 0, 0, sizes.size(), {}});
    return data;
}

} // namespace

// Lists end in front of the chunk that would take them past 1 GiB, unless a chunk alone
// does; a chunk that no 32-bit list size holds cannot be laid out. Each later list's chunks
// move by what the lists in front of them added: the first list's index chunks and legacy
// index, and each later list's headers and index chunks.
TEST(OtherWriterListsPlan, ListsEndNearOneGibibyte) {
    constexpr std::uint32_t Big = 400 * MiB;
    const struct {
        const char* name;
        std::vector<std::uint32_t> sizes;
        std::vector<std::size_t> firstChunks; // of each list; empty where none can be made
    } cases[] = {
        {"two large chunks a list", {Big, 16, Big, 16, Big, 16, Big, 16}, {0, 4}},
        {"a chunk larger than 1 GiB alone", {16, 0xC0000000u, 16, 16}, {0, 1, 2}},
        {"a chunk no list size holds", {16, 0xFFFFFFF0u}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OtherWriterData data = Walked(c.sizes);
        const std::optional<OtherWriterLists> lists = PlanOtherWriterLists(data, 2);
        if (c.firstChunks.empty()) {
            EXPECT_FALSE(lists.has_value());
            continue;
        }
        ASSERT_TRUE(lists.has_value());
        ASSERT_EQ(lists->parts.size(), c.firstChunks.size());
        std::uint64_t outputEnd = 0;
        for (std::size_t r = 0; r < lists->parts.size(); ++r) {
            const OtherWriterPart& part = lists->parts[r];
            EXPECT_EQ(part.firstChunk, c.firstChunks[r]) << "list " << r;
            const std::size_t endChunk = r + 1 < c.firstChunks.size() ? c.firstChunks[r + 1] : c.sizes.size();
            EXPECT_EQ(part.endChunk, endChunk) << "list " << r;
            EXPECT_EQ(part.begin, r == 0 ? 0 : data.chunks[part.firstChunk].position);
            EXPECT_EQ(part.end, endChunk < data.chunks.size() ? data.chunks[endChunk].position
                                                               : data.dataEnd);
            const std::uint64_t entries = part.endChunk - part.firstChunk;
            const std::uint64_t indexChunks = 2 * 32 + 8 * entries;
            if (r == 0) {
                EXPECT_EQ(part.shift, 0u);
                outputEnd = part.end + indexChunks + 8 + 16 * entries;
            } else {
                EXPECT_EQ(part.shift, outputEnd + 24 - part.begin) << "list " << r;
                outputEnd = part.end + part.shift + indexChunks;
            }
            const std::uint64_t riffSize =
                r == 0 ? outputEnd - 8 : part.end - part.begin + 16 + indexChunks;
            EXPECT_LE(riffSize, 0xFFFFFFFFu) << "list " << r;
            if (endChunk - part.firstChunk > 1) {
                EXPECT_LE(riffSize, GiB) << "list " << r;
            }
        }
        EXPECT_EQ(lists->fileSize, outputEnd);
    }
}
