#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace test_support {

// Files that are not regular files, for inputs that must be refused.

// Makes a FIFO at `path` that nobody writes to.
void MakeFifo(const std::filesystem::path& path);

// A Unix socket bound at `path` while the object lives.
class BoundSocket {
public:
    explicit BoundSocket(const std::filesystem::path& path);
    ~BoundSocket();
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int fd;
};

// Runs `action` while a helper stands by: should `action` still be running after
// `patience`, the helper opens `fifo` for writing once and closes it again, which ends
// the wait of a reader that opened the FIFO the blocking way and would otherwise wait for
// a writer forever. Returns whether the helper had to step in.
bool NeededAWriter(const std::filesystem::path& fifo, const std::function<void()>& action,
                   std::chrono::seconds patience = std::chrono::seconds(30));

} // namespace test_support
