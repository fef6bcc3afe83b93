#pragma once

#include "batch/clip_mend_job.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class CMessageCatalog;
class QApplication;

// A repair of one file through the batch run (CRepairRun) and a front end's view, the
// way the front end drives it. The output goes where the run puts it, next to the input.
struct FrontEndRun {
    bool repaired = false;
    double seconds = 0.0; // the run alone, without setting up the front end
    std::uint64_t viewCalls = 0;
    std::uint64_t bytesDrawn = 0; // what reached the terminal
};

// The job both front ends build for one file: repaired next to itself, nothing asked,
// nothing deleted.
CClipMendJob FrontEndJobFor(const std::filesystem::path& input);
// Where that job's run writes the repaired file.
std::filesystem::path FrontEndOutputFor(const std::filesystem::path& input);

// The wizard's application, on the offscreen platform, with Qt's notes about what that
// platform cannot do dropped. One per process.
std::unique_ptr<QApplication> MakeOffscreenApplication();

// The command line's view (cli/terminal_view.h) with its progress on: standard error is
// a pseudo-terminal that a thread of this process reads, as a terminal emulator would.
// Standard output, which gets the run log, goes to /dev/null.
FrontEndRun RepairThroughTerminal(const std::filesystem::path& input, CMessageCatalog& catalog);

// The plainest widget view: the run on a worker thread whose view carries every call over
// to progress bars and a label on the interface thread and waits for it there
// (Qt::BlockingQueuedConnection), the cost the run page's timer saves. Creates the QApplication,
// offscreen, so a process can do this once.
FrontEndRun RepairThroughWidgets(const std::filesystem::path& input, CMessageCatalog& catalog);

// The wizard's own run page (wizard/do_job_page.h), shown offscreen and activated as the
// sheet activates it; the run ends when the page says it is over. Only in builds where
// the wizard has that page (CM_BENCH_RUN_PAGE).
FrontEndRun RepairThroughRunPage(const std::filesystem::path& input, CMessageCatalog& catalog);
