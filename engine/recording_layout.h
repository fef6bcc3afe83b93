#pragma once

#include "engine/avi_format/chunk_reader.h"
#include "engine/avi_format/four_cc.h"

#include <cstdint>
#include <vector>

// What a file's header list says about who wrote it, read by its structure: the lists are
// entered by their types, not skipped by their sizes, which a recorder that was cut off
// has left at 0.
//
// The recorder's layout, the only one this program repairs:
//
//   RIFF "AVI " / LIST hdrl / avih / LIST strl / strh "vids", strf, an L-byte super index
//   or its placeholder / LIST odml / dmlh / (zero bytes) / LIST movi / the L-byte slot
//   reserved for the first index chunk (JUNK, or an index chunk once the file was
//   repaired) / the first frame.
//
// Other writers' files differ from it in what their stream lists hold (more streams, other
// chunks behind the format) or in where their movie data starts.

// One stream the header list declares: its type ("vids", "auds", ...), its handler and
// what its format names as its coding: a bitmap header's compression for video, a wave
// format's tag for audio, 0 where the format could not be read.
struct DeclaredStream {
    AVIFormat::FourCC type = 0;
    AVIFormat::FourCC handler = 0;
    std::uint32_t coding = 0;
    bool formatRead = false;
    // The stream list holds a super index of its own.
    bool hasSuperIndex = false;
    // The chunk behind the format that holds the super index or the room a writer reserved
    // for one ("indx" or "JUNK"), and its payload size; 0 where the list has none.
    std::uint64_t superIndexRoomAt = 0;
    std::uint32_t superIndexRoomSize = 0;
    // Where its "strh" chunk lies, and what its header and format say the length counts:
    // a sample size of 0 counts chunks, any other counts bytes in blocks of `blockAlign`.
    std::uint64_t strhAt = 0;
    std::uint32_t strhSize = 0;
    std::uint32_t sampleSize = 0;
    std::uint16_t blockAlign = 0;
};

// The size a list of the header list should have, and where its size field lies.
struct ListSize {
    std::uint64_t sizeFieldAt = 0;
    std::uint32_t size = 0;
};

struct HeaderLayout {
    // The file starts with a RIFF list of form "AVI ".
    bool riffAvi = false;
    // The header list could be walked from the RIFF header to the movi list.
    bool walked = false;
    // It has the recorder's shape, movie data included.
    bool recorders = false;
    // The file ends inside its header list: it holds no movie data at all.
    bool endsInHeaders = false;
    // What was walked already differs from the recorder's shape (another stream list,
    // another stream type, other chunks), whether or not the walk reached the movi list.
    bool othersShape = false;
    std::vector<DeclaredStream> streams;
    // Of the recorder's shape: the super index or its placeholder behind the format,
    // whether it is a super index, and where the movi list and the first chunk behind its
    // reserved slot start. Where the slot is as long as the placeholder, as the recorder
    // writes them, the first frame starts behind it whatever its header says: 0 otherwise.
    std::uint64_t superIndexAt = 0;
    std::uint32_t slotLength = 0;
    bool superIndexWritten = false;
    std::uint64_t moviListAt = 0;
    std::uint64_t firstFrameSearchFrom = 0;
    std::uint64_t movieDataAt = 0;
    // Where the main header and the extended header lie, 0 where there is none, and how
    // many RIFF lists the file holds at most as far as the walk saw.
    std::uint64_t avihAt = 0;
    std::uint32_t avihSize = 0;
    // The streams the main header counts.
    std::uint32_t avihStreams = 0;
    std::uint64_t dmlhAt = 0;
    std::uint32_t dmlhSize = 0;
    // A writer that may grow a file past one RIFF list reserves its odml list as a JUNK
    // chunk holding "odml" and a dmlh, and turns it into a list when it closes such a file:
    // where that JUNK chunk lies, 0 where there is none.
    std::uint64_t odmlInJunkAt = 0;
    // Of a header list kept as it is: the lists whose sizes a cut left at 0.
    std::vector<ListSize> unsizedLists;
};

// Why a file is not repaired, for the user: what was found in it.
struct Refusal {
    enum class Kind {
        None,
        // Neither a RIFF AVI file nor one with a recording in its first bytes.
        NotAvi,
        // An AVI file whose header list shows another writer's layout.
        OtherWriter,
        // An AVI file in which no recording of the recorder could be found.
        NoRecording,
        // A file that ends inside its header list, before any movie data.
        EndsInHeaders,
    };
    Kind kind = Kind::None;
    // Of another writer's file: the streams its header list declares.
    std::vector<DeclaredStream> streams;
};

// How far into a file its header list and first frame may lie. A recording's lie within
// its first kilobytes, or a few MiB where the recorder reserved large index chunks; a
// file without them is refused once these bytes are searched, however large it is.
inline constexpr std::uint64_t RiffHeaderRegion = 64u << 20;
inline constexpr std::uint64_t ForeignHeaderRegion = 4u << 20;

// Walks the header list of the input behind `reader`, whose size is `inputSize`. Leaves
// the reader's position anywhere; raises only faults other than the end of the file.
HeaderLayout ReadHeaderLayout(AVIFormat::CChunkReader& reader, std::uint64_t inputSize);

// Whether a file's own list sizes and indexes account for all of its data: its RIFF lists
// follow one another to the end of the file, each holds a movi list that fits in it, an
// index covers every list, and behind the last chunk an index lists nothing but indexes
// and padding follows. A cut-off file fails one of these, whatever its headers claim.
bool AccountsForAllItsData(AVIFormat::CChunkReader& reader, std::uint64_t inputSize,
                           const HeaderLayout& layout);
