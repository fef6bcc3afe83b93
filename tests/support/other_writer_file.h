#pragma once

#include "tests/support/byte_writer.h"

#include <cstddef>

namespace test_support {

// An AVI file as general-purpose writers lay it out (libavformat, GStreamer): true list
// sizes, a stream list per stream with a JUNK chunk reserved behind each format, an INFO
// list, movie data that starts with the first frame, video and audio chunks interleaved,
// and a legacy index only once the file is closed.
struct OtherWriterFile {
    std::size_t frames = 6;
    bool audio = true;
    // The audio stream's list comes first, as some writers put it.
    bool audioFirst = false;
    // Closed: sizes final and an idx1 at the end. Otherwise cut off as a killed writer
    // leaves it: the RIFF and movi sizes still placeholders.
    bool closed = false;
    // Grown past its first RIFF list, as libavformat lays out a file past 1 GiB: the odml
    // list reserved as JUNK; the first list closed with an index chunk of each stream
    // behind its chunks and the legacy index behind its movi list; each stream's reserved
    // JUNK turned into a super index; then an AVIX list of `frames` more frames. Cut off,
    // that list's sizes are placeholders and no index covers it; closed, it has its index
    // chunks, the super indexes list them and the odml list is one.
    bool pastOneList = false;
    // Of such a file: the writer's indexes flag every frame a key frame, as they do for
    // codings of key frames only; otherwise only the first one.
    bool everyFrameKey = false;
    // Frames start as H.264 pictures do, every third one an IDR slice and the others a
    // slice of a picture that refers to others; the writer's indexes flag the IDR frames.
    bool pictureStarts = false;
    // Of such a file: the first list's index chunks are missing, as no known writer leaves
    // them.
    bool firstListIndexed = true;
};

Bytes MakeOtherWriterFile(const OtherWriterFile& shape);

} // namespace test_support
