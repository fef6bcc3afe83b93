// The strict reader's check of a file with several streams, of one RIFF list and of
// several, which the corpus of other writers relies on: it finds nothing in a file that
// agrees with itself, and each way in which such a file can disagree.

#include "tests/support/avi_reader.h"
#include "tests/support/extended_other_writer_file.h"
#include "tests/support/other_writer_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace test_support;

namespace {

std::size_t At(const Bytes& bytes, const std::string& id, std::size_t from = 0) {
    const std::size_t at = std::string(bytes.begin(), bytes.end()).find(id, from);
    if (at == std::string::npos)
        throw std::runtime_error("the file holds no " + id);
    return at;
}

// A closed file of another writer with video and audio, six frames, with the counts a
// strict reader wants: the builder leaves the stream lengths and the extended header's
// frames at 0.
Bytes Consistent() {
    Bytes bytes = MakeOtherWriterFile({.frames = 6, .audio = true, .closed = true});
    PatchU32(bytes, At(bytes, "strh") + 8 + 32, 6);
    PatchU32(bytes, At(bytes, "strh", At(bytes, "strh") + 4) + 8 + 32, 6);
    PatchU32(bytes, At(bytes, "dmlh") + 8, 6);
    return bytes;
}

// Where the fields the cases change lie in the consistent file.
struct Places {
    explicit Places(const Bytes& bytes)
        : avih(At(bytes, "avih") + 8), videoStrh(At(bytes, "strh") + 8),
          audioStrh(At(bytes, "strh", videoStrh) + 8), dmlh(At(bytes, "dmlh") + 8),
          movi(At(bytes, "movi") - 8), idx1(At(bytes, "idx1")) {}
    std::size_t Entry(std::size_t i) const { return idx1 + 8 + 16 * i; }

    std::size_t avih, videoStrh, audioStrh, dmlh, movi, idx1;
};

// Entries 0 and 1 of the index: the first frame ("00dc") and its sound ("01wb").
const struct Case {
    const char* name;
    void (*change)(Bytes&, const Places&);
    const char* fault;
} cases[] = {
    {"index offsets counted from the file's start",
     [](Bytes& b, const Places& p) {
         const auto moviType = static_cast<std::uint32_t>(p.movi + 8);
         PatchU32(b, p.Entry(0) + 8, LoadU32(b, p.Entry(0) + 8) + moviType);
     },
     "the chunk lies 4 past the movi list's type"},
    {"an audio chunk without the key flag",
     [](Bytes& b, const Places& p) { PatchU32(b, p.Entry(1) + 4, 0); }, "no key flag"},
    {"an entry of the wrong size",
     [](Bytes& b, const Places& p) { PatchU32(b, p.Entry(1) + 12, 41); }, "size 41"},
    {"an entry of another stream",
     [](Bytes& b, const Places& p) { b[p.Entry(1) + 1] = '0'; }, "lists 00wb"},
    {"an index short of its last chunk",
     [](Bytes& b, const Places& p) {
         PatchU32(b, p.idx1 + 4, LoadU32(b, p.idx1 + 4) - 16);
         PatchU32(b, 4, LoadU32(b, 4) - 16);
         b.resize(b.size() - 16);
     },
     "idx1 lists 11 chunks, the movi list holds 12"},
    {"a stale video length",
     [](Bytes& b, const Places& p) { PatchU32(b, p.videoStrh + 32, 5); },
     "stream 0 (vids) header length 5, its chunks make 6"},
    {"audio with a sample size, its length in chunks",
     [](Bytes& b, const Places& p) { PatchU32(b, p.audioStrh + 44, 1); },
     "stream 1 (auds) header length 6, its chunks make 240"},
    {"audio whose bytes make no whole blocks",
     [](Bytes& b, const Places& p) {
         PatchU32(b, p.audioStrh + 44, 1);
         PatchU32(b, At(b, "strf", p.audioStrh) + 8 + 12, 7);
     },
     "holds 240 bytes, no whole number of 7-byte blocks"},
    {"stale main header frames",
     [](Bytes& b, const Places& p) { PatchU32(b, p.avih + 16, 7); },
     "the main header counts 7 frames, the first video stream holds 6"},
    {"stale extended header frames",
     [](Bytes& b, const Places& p) { PatchU32(b, p.dmlh, 0); },
     "the extended header counts 0 frames"},
    {"a stream count the stream lists do not match",
     [](Bytes& b, const Places& p) { PatchU32(b, p.avih + 24, 3); },
     "the main header counts 3 streams, the file has 2"},
    {"a RIFF list past the file's end",
     [](Bytes& b, const Places&) { PatchU32(b, 4, LoadU32(b, 4) + 2); }, "runs past the file"},
    {"bytes behind the RIFF list",
     [](Bytes& b, const Places&) { b.insert(b.end(), {'J', 'U', 'N', 'K'}); },
     "no RIFF list where one should begin"},
    {"a movi list that ends inside its last chunk",
     [](Bytes& b, const Places& p) { PatchU32(b, p.movi + 4, LoadU32(b, p.movi + 4) - 1); },
     "runs past the end of the movi list"},
    {"a list inside the movie data, which the walk does not enter",
     [](Bytes& b, const Places& p) {
         std::copy_n("LIST", 4, b.begin() + static_cast<std::ptrdiff_t>(p.movi + 12));
     },
     "a list inside the movi list"},
    {"a stream header cut short",
     [](Bytes& b, const Places& p) { PatchU32(b, p.audioStrh - 4, 40); }, "strh of 40 bytes"},
};

} // namespace

TEST(StrictReading, FindsEveryDisagreementOfAFileWithSeveralStreams) {
    TempDir dir;
    const Bytes consistent = Consistent();
    WriteFileBytes(dir / "consistent.avi", consistent);
    EXPECT_EQ(StreamFaults(ReadAviFile(dir / "consistent.avi")), std::vector<std::string>{});
    const Places places(consistent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes changed = consistent;
        c.change(changed, places);
        WriteFileBytes(dir / "changed.avi", changed);
        const std::vector<std::string> faults = StreamFaults(ReadAviFile(dir / "changed.avi"));
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&c](const std::string& fault) {
            return fault.find(c.fault) != std::string::npos;
        })) << testing::PrintToString(faults);
    }
}

namespace {

// Where the fields the cases change lie in a file of two RIFF lists, four frames with their
// audio in the first and three in the second.
struct ExtendedPlaces {
    explicit ExtendedPlaces(const Bytes& bytes)
        : avih(At(bytes, "avih") + 8), videoStrh(At(bytes, "strh") + 8),
          audioStrh(At(bytes, "strh", videoStrh) + 8), videoIndx(At(bytes, "indx")),
          audioIndx(At(bytes, "indx", videoIndx + 4)), odml(At(bytes, "odml") - 8),
          dmlh(At(bytes, "dmlh") + 8), idx1(At(bytes, "idx1")), avix(At(bytes, "AVIX") - 8),
          ix{{At(bytes, "ix00"), At(bytes, "ix01")},
             {At(bytes, "ix00", avix), At(bytes, "ix01", avix)}} {}
    // Entry `k` of a super index at `indx`, entry `j` of an index chunk at `at`.
    static std::size_t Super(std::size_t indx, std::size_t k) { return indx + 32 + 16 * k; }
    static std::size_t Standard(std::size_t at, std::size_t j) { return at + 32 + 8 * j; }

    std::size_t avih, videoStrh, audioStrh, videoIndx, audioIndx, odml, dmlh, idx1, avix;
    // Per RIFF list, the index chunks of the video and of the audio stream.
    std::size_t ix[2][2];
};

// Points entry `k` of the super index at `indx` at the index chunk at `at`, with its size.
void Name(Bytes& b, std::size_t indx, std::size_t k, std::size_t at) {
    PatchU32(b, ExtendedPlaces::Super(indx, k), static_cast<std::uint32_t>(at));
    PatchU32(b, ExtendedPlaces::Super(indx, k) + 8, LoadU32(b, at + 4) + 8);
}

const struct ExtendedCase {
    const char* name;
    void (*change)(Bytes&, const ExtendedPlaces&);
    // Each must be among the faults found.
    std::vector<std::string> faults;
} extendedCases[] = {
    {"a super index with one entry for two RIFF lists",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, p.videoIndx + 12, 1); },
     {"stream 0's super index has 1 entries, the file has 2 RIFF lists"}},
    {"a super index entry that names the other stream's index chunk",
     [](Bytes& b, const ExtendedPlaces& p) { Name(b, p.videoIndx, 0, p.ix[0][1]); },
     {"stream 0's super index entry 0: names ix01, not ix00", "is named by no super index",
      "indexes 01wb, not chunks of stream 0"}},
    {"a super index entry that names an index chunk of the first list for the second",
     [](Bytes& b, const ExtendedPlaces& p) { Name(b, p.videoIndx, 1, p.ix[0][0]); },
     {"stream 0's super index entry 1: names an index chunk outside the movi list of RIFF list 1"}},
    {"a super index entry that names no index chunk",
     [](Bytes& b, const ExtendedPlaces& p) {
         PatchU32(b, ExtendedPlaces::Super(p.audioIndx, 1), static_cast<std::uint32_t>(p.avix));
     },
     {"stream 1's super index entry 1: no index chunk in a movi list at"}},
    {"a super index entry whose size leaves out the chunk header",
     [](Bytes& b, const ExtendedPlaces& p) {
         PatchU32(b, ExtendedPlaces::Super(p.videoIndx, 1) + 8, LoadU32(b, p.ix[1][0] + 4));
     },
     {"stream 0's super index entry 1: size"}},
    {"a video duration off by one",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, ExtendedPlaces::Super(p.videoIndx, 1) + 12, 4); },
     {"stream 0's super index entry 1: duration 4, its index chunk makes 3"}},
    {"an audio duration counted in chunks, not blocks",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, ExtendedPlaces::Super(p.audioIndx, 0) + 12, 4); },
     {"stream 1's super index entry 0: duration 4, its index chunk makes 40"}},
    {"an index chunk entry two bytes off",
     [](Bytes& b, const ExtendedPlaces& p) {
         const std::size_t entry = ExtendedPlaces::Standard(p.ix[1][0], 0);
         PatchU32(b, entry, LoadU32(b, entry) + 2);
     },
     {"ix00 at", "entry 0 at"}},
    {"an index chunk entry of the wrong size",
     [](Bytes& b, const ExtendedPlaces& p) {
         PatchU32(b, ExtendedPlaces::Standard(p.ix[1][1], 2) + 4, ExtendedAudioChunk - 1);
     },
     {"entry 2 size 39, the chunk's 40"}},
    {"an audio chunk without the key flag",
     [](Bytes& b, const ExtendedPlaces& p) {
         const std::size_t entry = ExtendedPlaces::Standard(p.ix[0][1], 1);
         PatchU32(b, entry + 4, LoadU32(b, entry + 4) | 0x80000000u);
     },
     {"entry 1 (01wb): no key flag"}},
    {"an index chunk short of its last entry",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, p.ix[1][0] + 12, 2); },
     {"lists 2 chunks, the movi list holds 3 of stream 0"}},
    {"an index chunk with more entries in use than room",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, p.ix[1][1] + 12, 9); },
     {"has room for 3 of 9 entries"}},
    {"an index chunk of another kind",
     [](Bytes& b, const ExtendedPlaces& p) { b[p.ix[0][0] + 11] = 0; }, {"no index of chunks"}},
    {"a legacy index short of the first list's last chunk",
     [](Bytes& b, const ExtendedPlaces& p) {
         const std::uint32_t size = LoadU32(b, p.idx1 + 4);
         PatchU32(b, p.idx1 + 4, size - 16);
         std::copy_n("JUNK", 4, b.begin() + static_cast<std::ptrdiff_t>(p.idx1 + 8 + size - 16));
         PatchU32(b, p.idx1 + 8 + size - 12, 8);
     },
     {"idx1 lists 7 chunks, the first movi list holds 8 of the declared streams"}},
    {"a main header that counts the frames of every RIFF list",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, p.avih + 16, 7); },
     {"the main header counts 7 frames, the first video stream holds 4 in the first RIFF list"}},
    {"a video length that counts the first RIFF list only",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, p.videoStrh + 32, 4); },
     {"stream 0 (vids) header length 4, its chunks make 7"}},
    {"an audio length that counts the first RIFF list only",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, p.audioStrh + 32, 40); },
     {"stream 1 (auds) header length 40, its chunks make 70"}},
    {"an extended header that counts the first RIFF list only",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, p.dmlh, 4); },
     {"the extended header counts 4 frames, the first video stream holds 7"}},
    {"the extended header still hidden in a JUNK chunk",
     [](Bytes& b, const ExtendedPlaces& p) {
         std::copy_n("JUNK", 4, b.begin() + static_cast<std::ptrdiff_t>(p.odml));
     },
     {"no extended header in a LIST odml"}},
    {"a second RIFF list whose size is still a placeholder",
     [](Bytes& b, const ExtendedPlaces& p) { PatchU32(b, p.avix + 4, 0xFFFFFFFFu); },
     {"RIFF AVIX at", "runs past the file"}},
};

} // namespace

TEST(StrictReading, FindsEveryDisagreementOfAFileOfSeveralRiffLists) {
    TempDir dir;
    const Bytes consistent = MakeExtendedOtherWriterFile({.framesPerList = {4, 3}});
    WriteFileBytes(dir / "consistent.avi", consistent);
    const AviFile read = ReadAviFile(dir / "consistent.avi");
    ASSERT_EQ(read.riffs.size(), 2u);
    ASSERT_EQ(read.streams.size(), 2u);
    EXPECT_EQ(read.streams[1].superIndex.size(), 2u);
    EXPECT_EQ(read.superIndex.size(), 4u) << "the flat list holds every stream's entries";
    EXPECT_EQ(StreamFaults(read), std::vector<std::string>{});
    const ExtendedPlaces places(consistent);
    for (const ExtendedCase& c : extendedCases) {
        SCOPED_TRACE(c.name);
        Bytes changed = consistent;
        c.change(changed, places);
        ASSERT_NE(changed, consistent);
        WriteFileBytes(dir / "changed.avi", changed);
        const std::vector<std::string> faults = StreamFaults(ReadAviFile(dir / "changed.avi"));
        for (const std::string& wanted : c.faults)
            EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&wanted](const std::string& fault) {
                return fault.find(wanted) != std::string::npos;
            })) << wanted << " in " << testing::PrintToString(faults);
    }
}
