#pragma once

#include <cstddef>

namespace platform {

// Gives the whole pages of [start, start + bytes) their memory now, in one system call.
// Touched one by one, each would fault on its first write, and on a virtual machine a
// fault costs ten times what the page's share of the call does. Only a hint: where the
// kernel cannot, the pages fault as before.
void PopulateForWriting(void* start, std::size_t bytes) noexcept;

} // namespace platform
