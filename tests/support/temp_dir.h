#pragma once

#include "tests/support/byte_writer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path; }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }

private:
    std::filesystem::path path;
};

// Points XDG_DATA_HOME at a fresh folder while it lives, and back where it was after:
// whatever the code under test moves to the Trash lands in this folder, never in the
// Trash of the user who runs the tests.
class TrashOfItsOwn {
public:
    TrashOfItsOwn();
    ~TrashOfItsOwn();
    TrashOfItsOwn(const TrashOfItsOwn&) = delete;
    TrashOfItsOwn& operator=(const TrashOfItsOwn&) = delete;

    std::filesystem::path Trash() const { return dataHome / "Trash"; }
    std::filesystem::path Files() const { return Trash() / "files"; }
    std::filesystem::path Info() const { return Trash() / "info"; }

private:
    TempDir dataHome;
    std::optional<std::string> previous;
};

void WriteFileBytes(const std::filesystem::path& file, const Bytes& bytes);
Bytes ReadFileBytes(const std::filesystem::path& file);
// The names in a folder, sorted: what a run left behind there.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

} // namespace test_support
