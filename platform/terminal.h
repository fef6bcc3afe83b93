#pragma once

#include "platform/file_io.h"

#include <string>
#include <string_view>

// The terminal a person types at. Failures set the thread's last error (last_error.h);
// nothing here throws.
namespace platform {

bool IsTerminal(NativeHandle handle) noexcept;

// Columns of the terminal behind `handle`; 0 when it is none or does not say.
int TerminalColumns(NativeHandle handle) noexcept;

enum class TerminalReading { Line, EndOfInput, Interrupted };

// The controlling terminal of the process, whatever its standard streams are: a question
// asked there reaches the person at the keyboard even when standard input and standard
// error go to files. Not open when the process has none, as under cron, a service manager
// or setsid(1). Closed with the object.
class ControllingTerminal {
public:
    ControllingTerminal() noexcept;
    ~ControllingTerminal();
    ControllingTerminal(const ControllingTerminal&) = delete;
    ControllingTerminal& operator=(const ControllingTerminal&) = delete;

    bool IsOpen() const noexcept { return handle_ != InvalidHandle; }
    // Writes all of `text`; false when the terminal went away.
    bool Write(std::string_view text) noexcept;
    // Reads one line as it is typed, without its line end. Interrupted as soon as `wake`
    // is readable, what it holds left to the caller; EndOfInput when the user ends the
    // input (Ctrl-D) or the terminal goes away.
    TerminalReading ReadLine(NativeHandle wake, std::string& line);

private:
    NativeHandle handle_ = InvalidHandle;
};

} // namespace platform
