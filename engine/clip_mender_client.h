#pragma once

// Progress and cancellation for one file. The engine calls both on the thread that runs
// the repair and never deletes its client, so the interface has no virtual destructor.
class IClipMenderClient {
public:
    // The current file's progress, 0.0 to 100.0.
    virtual void ReportProgress(double percent) = 0;
    // Polled right after each progress report but the first and the last; true stops the
    // running stage with result Cancelled. May block while the user is asked.
    virtual bool IsCancelRequested() = 0;

protected:
    ~IClipMenderClient() = default;
};
