#pragma once

#include <string>

// Lets the user choose a directory and gives its file-system path.
class CDirDialog {
public:
    virtual ~CDirDialog() = default;

    // Shows the folder chooser modally; true when the user chose a directory that has a
    // file-system path, which is then in `path`.
    bool DoBrowse();

    // The chosen directory.
    std::wstring path;
    // When not empty, the directory the choice must lie in; it must exist.
    std::wstring rootDir;
    // When not empty, the directory the chooser opens at.
    std::wstring selectedDir;
};
