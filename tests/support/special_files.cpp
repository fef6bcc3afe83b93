#include "tests/support/special_files.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace test_support {

void MakeFifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
}

BoundSocket::BoundSocket(const std::filesystem::path& path)
    : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) {
        ::close(fd);
        throw std::length_error("socket path too long: " + name);
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int cause = errno;
        ::close(fd);
        throw std::system_error(cause, std::generic_category(), "bind " + name);
    }
}

BoundSocket::~BoundSocket() {
    ::close(fd);
}

bool NeededAWriter(const std::filesystem::path& fifo, const std::function<void()>& action,
                   std::chrono::seconds patience) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool released = false;
    std::thread helper([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, patience, [&] { return done; }))
            return;
        // A writer that opens without waiting gets in only while a reader is there; keep
        // trying until the action is over.
        while (!done) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                released = true;
            }
            changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
        }
    });
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        helper.join();
    };
    try {
        action();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return released;
}

} // namespace test_support
