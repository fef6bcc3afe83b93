#include "tests/support/loop_mount.h"

#include "tests/support/subprocess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace test_support {
namespace {

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// An open descriptor, closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The mkfs programs live in the system folders, which a test run's PATH may leave out.
std::filesystem::path FindProgram(const std::string& name) {
    std::string folders = "/usr/sbin:/sbin";
    if (const char* path = std::getenv("PATH"))
        folders = std::string(path) + ":" + folders;
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Attaches `image` to a free loop device that clears itself once nothing holds it. The
// device's open descriptor and its `name`, or -1 with `why` set. Another process may take
// the free device first: then the next free one is tried.
int AttachLoopDevice(int image, std::string& name, std::string& why) {
    const Descriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (control.Get() < 0) {
        why = ErrnoText("no loop devices: /dev/loop-control");
        return -1;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int number = ::ioctl(control.Get(), LOOP_CTL_GET_FREE);
        if (number < 0) {
            why = ErrnoText("no free loop device: LOOP_CTL_GET_FREE");
            return -1;
        }
        name = "/dev/loop" + std::to_string(number);
        const int device = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0) {
            why = ErrnoText("no loop device node " + name);
            return -1;
        }
        loop_config config{};
        config.fd = static_cast<std::uint32_t>(image);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(device, LOOP_CONFIGURE, &config) == 0)
            return device;
        const bool takenMeanwhile = errno == EBUSY;
        why = ErrnoText("cannot attach the image to " + name);
        ::close(device);
        if (!takenMeanwhile)
            return -1;
    }
    return -1;
}

} // namespace

LoopMount::LoopMount(const FileSystemKind& kind) {
    if (!Mount(kind))
        root.clear();
}

LoopMount::~LoopMount() {
    if (root.empty())
        return;
    // A file still open on it (a test that failed half-way) keeps it busy: then it is
    // detached now and goes once the last file is closed.
    if (::umount2(root.c_str(), 0) != 0)
        ::umount2(root.c_str(), MNT_DETACH);
}

bool LoopMount::Mount(const FileSystemKind& kind) {
    const std::filesystem::path mkfs = FindProgram(kind.mkfs);
    if (mkfs.empty()) {
        unavailable = kind.mkfs + " is not installed (package " + kind.package + ")";
        return false;
    }
    // A namespace of its own for the whole process: only a process with one thread may
    // take it, which a test is before it starts a repair. Mounts made from here on do not
    // propagate back to the system's namespace.
    if (::unshare(CLONE_NEWNS) != 0) {
        unavailable = ErrnoText("no right to mount: unshare(CLONE_NEWNS)");
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        unavailable = ErrnoText("no right to mount: making the mounts private");
        return false;
    }
    const std::filesystem::path imagePath = dir / "image";
    {
        const Descriptor image(::open(imagePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (image.Get() < 0 || ::ftruncate(image.Get(), static_cast<off_t>(kind.imageSize)) != 0)
            throw std::runtime_error(ErrnoText("cannot make the image " + imagePath.string()));
    }
    std::vector<std::string> argv{mkfs.string()};
    argv.insert(argv.end(), kind.options.begin(), kind.options.end());
    argv.push_back(imagePath.string());
    const ProcessResult made = RunProcess(argv);
    if (made.exitStatus != 0) {
        unavailable = kind.mkfs + " cannot make the file system: " + made.err;
        return false;
    }
    const Descriptor image(::open(imagePath.c_str(), O_RDWR | O_CLOEXEC));
    if (image.Get() < 0)
        throw std::runtime_error(ErrnoText("cannot open the image " + imagePath.string()));
    // The device is held open until the file system holds it: closed before, it would
    // clear itself at once.
    std::string deviceName;
    const Descriptor device(AttachLoopDevice(image.Get(), deviceName, unavailable));
    if (device.Get() < 0)
        return false;
    root = dir / "mount";
    std::filesystem::create_directory(root);
    if (::mount(deviceName.c_str(), root.c_str(), kind.type.c_str(), 0, nullptr) != 0) {
        const bool unknownType = errno == ENODEV;
        unavailable = ErrnoText("cannot mount " + kind.type + " from " + deviceName);
        if (unknownType)
            unavailable += " (the kernel has no " + kind.type + ")";
        return false;
    }
    return true;
}

std::vector<FileExtent> FileExtents(const std::filesystem::path& file) {
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw std::runtime_error(ErrnoText("cannot open " + file.string()));
    constexpr std::uint32_t PerCall = 256;
    std::vector<std::uint8_t> buffer(sizeof(fiemap) + PerCall * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    std::vector<FileExtent> extents;
    std::uint64_t start = 0;
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = PerCall;
        if (::ioctl(fd.Get(), FS_IOC_FIEMAP, map) != 0)
            throw std::runtime_error(ErrnoText("FS_IOC_FIEMAP on " + file.string()));
        if (map->fm_mapped_extents == 0)
            return extents;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            extents.push_back({e.fe_logical, e.fe_physical, e.fe_length,
                               (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
            if ((e.fe_flags & FIEMAP_EXTENT_LAST) != 0)
                return extents;
        }
        start = extents.back().logical + extents.back().length;
    }
}

std::uint64_t BytesSharedInPlace(const std::vector<FileExtent>& copy,
                                 const std::vector<FileExtent>& original, std::uint64_t from,
                                 std::uint64_t to) {
    std::uint64_t shared = 0;
    for (const FileExtent& c : copy) {
        if (!c.shared)
            continue;
        for (const FileExtent& o : original) {
            // The same block at the same offset: both extents map offsets to the device
            // with the same difference.
            if (c.physical - c.logical != o.physical - o.logical)
                continue;
            const std::uint64_t begin = std::max({c.logical, o.logical, from});
            const std::uint64_t end =
                std::min({c.logical + c.length, o.logical + o.length, to});
            if (begin < end)
                shared += end - begin;
        }
    }
    return shared;
}

} // namespace test_support
