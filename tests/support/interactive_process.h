#pragma once

#include "tests/support/subprocess.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// A child with pipes on all three standard streams, for a test that answers its
// questions or signals it at a known point. Its output must stay small: standard output
// is read only at the end.
class InteractiveProcess {
public:
    explicit InteractiveProcess(const std::vector<std::string>& argv);
    ~InteractiveProcess();
    InteractiveProcess(const InteractiveProcess&) = delete;
    InteractiveProcess& operator=(const InteractiveProcess&) = delete;

    // Reads standard error until it holds `text`; false when the child closed it first.
    bool WaitForError(const std::string& text);
    void Send(const std::string& text);
    void Signal(int signalNumber);
    // Closes standard input, collects the rest and waits for the child.
    ProcessResult Finish();

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int error = -1;
    std::string errorText;
};

} // namespace test_support
