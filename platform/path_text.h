#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// File names are bytes here, shown and logged as wide text. They are taken as UTF-8; a
// byte that is not part of valid UTF-8 becomes one of U+DC80..U+DCFF and turns back into
// the same byte, so every file the system can name can also be repaired and deleted.
namespace platform {

std::wstring WideFromNative(std::string_view bytes);
std::string NativeFromWide(std::wstring_view text);

inline std::filesystem::path PathFromWide(std::wstring_view text) {
    return std::filesystem::path(NativeFromWide(text));
}
inline std::wstring WideFromPath(const std::filesystem::path& path) {
    return WideFromNative(path.native());
}

// A file name as one line of a log: control characters (a line feed, an escape that
// would steer the terminal) become escapes such as "\n" and "\x1b", so that a name can
// neither split a log line nor change what a terminal shows.
std::wstring PathForLog(std::wstring_view path);

// The longest start of `name` that takes at most `bytes` bytes and ends between two
// characters: a file name cut short so that what is added to it still fits the file
// system's limit on a name.
std::string CutBetweenCharacters(std::string_view name, std::size_t bytes);

} // namespace platform
