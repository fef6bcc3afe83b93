#pragma once

#include "tests/support/avi_reader.h"

#include <string>
#include <vector>

namespace test_support {

// What a strict reader finds wrong in a file of several RIFF lists, such as the repair of
// a file libavformat wrote past 1 GiB. Each RIFF list holds one movi list. Each declared
// stream has a super index of one entry per RIFF list, in order, that names the stream's
// standard index chunk ("ix" and the stream's number) inside that list's movi list with its
// whole size, and whose duration is the chunk's entry count, or for audio with a sample size
// the bytes it lists in blocks of the format's block align. Each such chunk lists exactly
// the stream's chunks of its movi list, in order, with their positions and sizes, and no
// audio chunk and no "db" frame as a delta frame; no index chunk is left that no super index
// names. The legacy index lists exactly the declared streams' chunks of the first movi list.
// The main header counts the first video stream's chunks of the first RIFF list; a
// "LIST odml" holds the extended header, which counts them in every list; each stream
// header's length counts its chunks in every list. Empty when everything agrees.
std::vector<std::string> SeveralListsStreamFaults(const AviFile& file);

} // namespace test_support
