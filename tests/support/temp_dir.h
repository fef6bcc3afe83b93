#pragma once

#include "tests/support/byte_writer.h"

#include <filesystem>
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

void WriteFileBytes(const std::filesystem::path& file, const Bytes& bytes);
Bytes ReadFileBytes(const std::filesystem::path& file);
// The names in a folder, sorted: what a run left behind there.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

} // namespace test_support
