// The strict reader's check of a file with several streams, which the corpus of other
// writers relies on: it finds nothing in a file that agrees with itself, and each way in
// which such a file can disagree.

#include "tests/support/avi_reader.h"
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
