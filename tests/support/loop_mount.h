#pragma once

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// How to make one kind of file system: its type for mount(2), the program that makes it
// and the package that brings that program, the options besides the image, and the
// smallest image it accepts.
struct FileSystemKind {
    std::string type;
    std::string mkfs;
    std::string package;
    std::vector<std::string> options;
    std::uint64_t imageSize = 0;
};

// A file system of its own, made in an image file and mounted from a loop device. The
// mount lives in a mount namespace that this process takes for itself, so nothing outside
// the process sees it, and a test that dies mid-way leaves nothing mounted: the kernel
// unmounts it with the namespace, and the loop device, which clears itself once unused,
// goes with the mount. A test that ends normally unmounts it here.
//
// Where the machine cannot give one (no mkfs program, no loop devices, no right to mount,
// a kernel without the file system), Root() is empty and Unavailable() says which.
class LoopMount {
public:
    explicit LoopMount(const FileSystemKind& kind);
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    const std::filesystem::path& Root() const { return root; }
    const std::string& Unavailable() const { return unavailable; }

private:
    bool Mount(const FileSystemKind& kind);

    TempDir dir;
    std::filesystem::path root;
    std::string unavailable;
};

// One extent of a file as FS_IOC_FIEMAP maps it: where its bytes lie on the device, and
// whether the file system says another file shares them.
struct FileExtent {
    std::uint64_t logical = 0;
    std::uint64_t physical = 0;
    std::uint64_t length = 0;
    bool shared = false;
};

// Every extent of `file`, once its dirty pages are on the device (only then are their
// places known). Throws when the file system cannot map the file.
std::vector<FileExtent> FileExtents(const std::filesystem::path& file);

// The bytes of [from, to) that `copy` keeps in the very blocks that `original` has at the
// same offsets, and that the file system marks shared: what a copy by reflink left as it
// found it.
std::uint64_t BytesSharedInPlace(const std::vector<FileExtent>& copy,
                                 const std::vector<FileExtent>& original, std::uint64_t from,
                                 std::uint64_t to);

} // namespace test_support
