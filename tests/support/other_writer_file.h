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
    // Killed past 1 GiB, as libavformat leaves such a file: the first RIFF list closed with
    // its sizes and a super index in place of the reserved JUNK, then an AVIX list whose
    // size is still a placeholder and that no index covers.
    bool killedInExtendedList = false;
};

Bytes MakeOtherWriterFile(const OtherWriterFile& shape);

} // namespace test_support
