#pragma once

#include "platform/file_identity.h"
#include "platform/file_system.h"

#include <cstdint>
#include <filesystem>

// The desktop's Trash, laid out as the freedesktop.org Trash specification has it, so
// that the file managers of GNOME, KDE and the others list what we put there and can
// restore it. Failures set the thread's last error.
namespace platform {

// Where the Trash of a file may be. The home trash takes only files of its own device,
// since a move is a rename; a file on any other file system goes to a trash at the top of
// that file system, or to none.
struct TrashPlaces {
    // $XDG_DATA_HOME/Trash, whether it exists yet or not; empty without a home folder.
    std::filesystem::path home;
    // The device the home trash is on, or would be on once it is made.
    std::uint64_t homeDevice = 0;
    // The top folder (the mount point) of the file system the file is on.
    std::filesystem::path top;
};

// The places for a file in `folder`, an absolute path without symbolic links.
TrashPlaces FindTrashPlaces(const std::filesystem::path& folder);

// Moves the file at `path` to the Trash of its file system while it is still `expected`,
// checked as TakeIfStill checks it: a file that another program put at `path`, or that
// changed, stays at its name (Changed). Only where its file system has no Trash that can
// be used is the file removed for good (Removed). A symbolic link at `path` is judged by
// the file it leads to and moved itself, as a file manager moves it.
Removal TrashIfStill(const std::filesystem::path& path, const FileSnapshot& expected) noexcept;
// The same with the places given, so that tests can stand a folder in for a mount point.
Removal TrashIfStill(const std::filesystem::path& path, const FileSnapshot& expected,
                     const TrashPlaces& places) noexcept;

} // namespace platform
