#include "platform/trash.h"

#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/last_error.h"
#include "platform/path_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view InfoSuffix = ".trashinfo";

enum class TrashKind {
    Home,
    // $top/.Trash/$uid, in a folder that an administrator made for every user's trash.
    SharedTop,
    // $top/.Trash-$uid, the user's own.
    OwnTop,
};

struct TrashDir {
    TrashKind kind;
    std::filesystem::path dir;
};

bool Failed(int errnoValue) noexcept {
    SetLastErrorFromErrno(errnoValue);
    return false;
}

// What says that a file system has no trash for us rather than that something went wrong
// this time: it is read-only, its top folder is not ours to write in, it is one that
// cannot rename into the folder given, or a name there is taken by something we must not
// use. The home trash is the user's own and always there to be made, so there these are
// failures to report like any other; only a rename across file systems is not.
bool MeansNoTrash(TrashKind kind, SystemError code) noexcept {
    if (code == (error_code::ErrnoBit | EXDEV))
        return true;
    return kind != TrashKind::Home &&
           (code == error_code::AccessDenied || code == error_code::WriteProtect ||
            code == error_code::NotSupported || code == error_code::PathNotFound);
}

// The home trash may lie behind symbolic links, as a home folder moved to another disk
// does; its missing folders are made for the user alone.
bool MakeFolders(const std::filesystem::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) || Failed(ENOTDIR);
    if (errno != ENOENT)
        return Failed(errno);
    if (dir.has_relative_path() && !MakeFolders(dir.parent_path()))
        return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST || Failed(errno);
}

// A trash on a file system that other users share is used only where it is a real folder
// of this user's: through a symbolic link, or in a folder that someone else made first,
// our files would land where another user can read or remove them.
bool OwnFolder(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Failed(errno);
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        return Failed(errno);
    return (S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) || Failed(EACCES);
}

// The administrator's shared folder counts only as the freedesktop.org rule has it: a
// real folder with the sticky bit, so that no user can move another's entries.
bool IsSharedTrashFolder(const std::filesystem::path& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        return Failed(errno);
    return (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) || Failed(EACCES);
}

bool PrepareTrash(const TrashDir& trash) {
    if (trash.kind == TrashKind::Home)
        return MakeFolders(trash.dir / "files") && MakeFolders(trash.dir / "info");
    if (trash.kind == TrashKind::SharedTop && !IsSharedTrashFolder(trash.dir.parent_path()))
        return false;
    return OwnFolder(trash.dir) && OwnFolder(trash.dir / "files") && OwnFolder(trash.dir / "info");
}

// A name in the trash for the `number`th file of that name: "clip.avi", "clip.2.avi", ...
// Cut short, between characters, where the name of its info file would not fit the file
// system; the info file keeps the whole original name.
std::string TrashName(const std::filesystem::path& original, unsigned number) {
    std::string stem = original.stem().string();
    std::string extension = original.extension().string();
    const std::string count = number > 1 ? "." + std::to_string(number) : std::string();
    const std::size_t fixed = InfoSuffix.size() + count.size();
    if (fixed + extension.size() >= NAME_MAX) {
        stem += extension;
        extension.clear();
    }
    return CutBetweenCharacters(stem, NAME_MAX - fixed - extension.size()) + count + extension;
}

// A path as the info file's Path key takes it: escaped as in a URL, where every byte but
// the unreserved characters and "/" is written as %XX.
std::string PercentEncoded(std::string_view path) {
    constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') ||
            std::string_view("-._~/").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0x0F];
        }
    }
    return encoded;
}

// Only a clock beyond the years that the C library can show fails here; the info file
// then carries the epoch rather than no date, which the rule does not allow.
std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return "1970-01-01T00:00:00";
    return text;
}

// The home trash names the original by its absolute path; a trash at the top of a file
// system by its path from that top, so that the entry still leads home when the file
// system is mounted elsewhere.
std::string InfoText(const TrashDir& trash, const std::filesystem::path& original,
                     const std::filesystem::path& top) {
    const std::filesystem::path shown =
        trash.kind == TrashKind::Home ? original : original.lexically_relative(top);
    return "[Trash Info]\nPath=" + PercentEncoded(shown.native()) +
           "\nDeletionDate=" + LocalTimeNow() + "\n";
}

bool WriteInfo(const std::filesystem::path& infoPath, std::string_view text) {
    File info = File::CreateNew(infoPath);
    if (!info.IsOpen())
        return false;
    std::uint32_t written = 0;
    if (WriteFile(info.Handle(), text.data(), static_cast<std::uint32_t>(text.size()), written) &&
        info.Close())
        return true;
    const SystemError cause = GetLastError();
    info.Close();
    ::unlink(infoPath.c_str());
    SetLastError(cause);
    return false;
}

bool NoReplaceUnsupported(int errnoValue) noexcept {
    return errnoValue == EINVAL || errnoValue == ENOSYS || errnoValue == EOPNOTSUPP;
}

// Renames only while `to` is free. Where the file system has no such rename, a plain one
// after a look: unlike RenameIfFree, never a hard link and an unlink, because there
// `from` is the file's public name (TakeIfStill could not move it aside), and an unlink by
// name could take a file that another program has put there in between.
bool MoveIfFree(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (!NoReplaceUnsupported(errno))
        return Failed(errno);
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0)
        return Failed(EEXIST);
    return ::rename(from.c_str(), to.c_str()) == 0 || Failed(errno);
}

// How the try at one trash ended; nothing where this trash cannot take the file, and the
// next one may.
std::optional<Removal> TryTrash(const TrashDir& trash, const std::filesystem::path& taken,
                                const std::filesystem::path& original,
                                const std::filesystem::path& top) {
    const auto failure = [&trash]() -> std::optional<Removal> {
        if (MeansNoTrash(trash.kind, GetLastError()))
            return std::nullopt;
        return Removal::Failed;
    };
    // Where the administrator made no shared folder, or it fails its checks, the user's
    // own trash at the top is next, as the rule has it.
    if (!PrepareTrash(trash))
        return trash.kind == TrashKind::SharedTop ? std::nullopt : failure();
    // The info file comes first and is made only where its name is free: the name it
    // takes is ours, and no other program that keeps the rule moves a file under it.
    const std::string info = InfoText(trash, original, top);
    for (unsigned number = 1; number != 0; ++number) {
        const std::string name = TrashName(original.filename(), number);
        const std::filesystem::path infoPath =
            trash.dir / "info" / (name + std::string(InfoSuffix));
        if (!WriteInfo(infoPath, info)) {
            if (GetLastError() == error_code::FileExists)
                continue;
            return failure();
        }
        const std::filesystem::path trashed = trash.dir / "files" / name;
        const bool moved = fault_injection::ShouldFail(fault_injection::Operation::Rename)
                               ? Failed(errno)
                               : MoveIfFree(taken, trashed);
        if (moved)
            return Removal::Trashed;
        const SystemError cause = GetLastError();
        ::unlink(infoPath.c_str());
        SetLastError(cause);
        // A file in the trash without its info file, left by a program that broke off.
        if (cause == error_code::FileExists)
            continue;
        return failure();
    }
    SetLastError(error_code::FileExists);
    return Removal::Failed;
}

// The folder a path's entry is in, as an absolute path without links: what the info file
// must name, and where the top of its file system is looked for.
std::optional<std::filesystem::path> RealFolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        SetLastErrorFromErrno(errno);
        return std::nullopt;
    }
    std::filesystem::path result(real);
    std::free(real);
    return result;
}

// $XDG_DATA_HOME, or ~/.local/share where it is not set (a relative one does not count,
// as the XDG base directory rules say); empty where the user has no home folder.
std::filesystem::path DataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return data;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".local/share";
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir) / ".local/share";
    return {};
}

// The device of a folder, or of the nearest folder above it that exists: where it would
// be made.
std::uint64_t DeviceOfNearest(std::filesystem::path dir) {
    for (;;) {
        struct stat info {};
        if (::stat(dir.c_str(), &info) == 0)
            return static_cast<std::uint64_t>(info.st_dev);
        if (!dir.has_relative_path())
            return 0;
        dir = dir.parent_path();
    }
}

// Where a file that TakeIfStill has found unchanged may go, in turn.
struct TrashRequest {
    std::vector<TrashDir> trashes;
    // The file's own path, as its info file names it.
    std::filesystem::path original;
    std::filesystem::path top;
};

Removal DisposeToTrash(const std::filesystem::path& taken, const void* context) noexcept {
    const auto& request = *static_cast<const TrashRequest*>(context);
    try {
        for (const TrashDir& trash : request.trashes) {
            if (const std::optional<Removal> removal =
                    TryTrash(trash, taken, request.original, request.top))
                return *removal;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(error_code::NotEnoughMemory);
        return Removal::Failed;
    }
    // No trash on this file system can take it.
    return DeleteFile(taken) ? Removal::Removed : Removal::Failed;
}

Removal TrashChecked(const std::filesystem::path& path, const FileSnapshot& expected,
                     const TrashPlaces& places) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        SetLastErrorFromErrno(errno);
        return Removal::Failed;
    }
    const std::optional<std::filesystem::path> folder = RealFolderOf(path);
    if (!folder)
        return Removal::Failed;
    TrashRequest request{{}, *folder / path.filename(), places.top};
    if (!places.home.empty() && places.homeDevice == static_cast<std::uint64_t>(entry.st_dev))
        request.trashes.push_back({TrashKind::Home, places.home});
    if (!places.top.empty()) {
        const std::string uid = std::to_string(::getuid());
        request.trashes.push_back({TrashKind::SharedTop, places.top / ".Trash" / uid});
        request.trashes.push_back({TrashKind::OwnTop, places.top / (".Trash-" + uid)});
    }
    return TakeIfStill(path, expected, DisposeToTrash, &request);
}

} // namespace

TrashPlaces FindTrashPlaces(const std::filesystem::path& folder) {
    TrashPlaces places;
    if (const std::filesystem::path data = DataHome(); !data.empty()) {
        places.home = data / "Trash";
        places.homeDevice = DeviceOfNearest(places.home);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return places;
    // The top is the highest folder above that is still on the same device.
    places.top = folder;
    while (places.top.has_relative_path()) {
        const std::filesystem::path up = places.top.parent_path();
        struct stat above {};
        if (::stat(up.c_str(), &above) != 0 || above.st_dev != info.st_dev)
            break;
        places.top = up;
    }
    return places;
}

Removal TrashIfStill(const std::filesystem::path& path, const FileSnapshot& expected,
                     const TrashPlaces& places) noexcept {
    try {
        return TrashChecked(path, expected, places);
    } catch (const std::bad_alloc&) {
        SetLastError(error_code::NotEnoughMemory);
        return Removal::Failed;
    }
}

Removal TrashIfStill(const std::filesystem::path& path, const FileSnapshot& expected) noexcept {
    try {
        const std::optional<std::filesystem::path> folder = RealFolderOf(path);
        if (!folder)
            return Removal::Failed;
        return TrashChecked(path, expected, FindTrashPlaces(*folder));
    } catch (const std::bad_alloc&) {
        SetLastError(error_code::NotEnoughMemory);
        return Removal::Failed;
    }
}

} // namespace platform
