#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A file laid out in several RIFF lists needs a super index in every stream list, and
// writers that never grow a file past one list reserve no room for one there. Their header
// lists often carry room elsewhere: JUNK that pads the headers to a round size, or a room
// one stream reserved that is larger than its super index needs. Such a header list is
// laid out anew in the same bytes: every chunk kept as it is, in its order, each stream list
// closed by a JUNK chunk of the room a super index of `entries` entries takes, and JUNK
// behind the lists for what is left over.
//
// `header` holds the file's bytes from its start up to its movi list. The lists a cut-off
// writer left unsized (0) are read as reaching to the next list (stream and odml lists)
// or to the movi list (the header list), and are given their sizes. Nothing where the
// bytes cannot be read as a header list or where the rooms do not fit in them.
std::optional<std::vector<std::uint8_t>> WithSuperIndexRooms(const std::vector<std::uint8_t>& header,
                                                            std::size_t entries);
