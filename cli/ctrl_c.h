#pragma once

#include "platform/file_io.h"

#include <string>

class CRepairRun;

// Ctrl-C during a run on the command line. The first one is the Cancel button: the run
// asks at its next poll whether to cancel. At a question, Ctrl-C ends the question
// instead (the question's owner learns it through the wake handle). A second one before
// the run has taken up the first ends the program at once, for a file whose scan does not
// poll: the progress line is ended and what was done so far written on standard error.
namespace ctrl_c {

// The exit status of a cancelled run, and of a run ended at once.
inline constexpr int CancelledExitStatus = 130;

// From now on Ctrl-C goes to `run`, until Release.
void Follow(CRepairRun& run);
void Release();

// Ctrl-C while the object lives ends the question: the wake handle becomes readable, and
// the run has a Cancel waiting.
class QuestionOpen {
public:
    QuestionOpen() noexcept;
    ~QuestionOpen();
    QuestionOpen(const QuestionOpen&) = delete;
    QuestionOpen& operator=(const QuestionOpen&) = delete;

    platform::NativeHandle WakeHandle() const noexcept;
};

// What the program writes on standard error when a second Ctrl-C ends it at once; empty
// for nothing.
void SetLastWords(std::string text);
// Whether a progress line may stand on the terminal, so that ending the program at once
// must clear it first. Set before drawing and cleared after clearing: a line the signal
// cut in half is cleared too.
void SetProgressLineOpen(bool open) noexcept;

} // namespace ctrl_c
