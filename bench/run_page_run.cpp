#include "bench/front_end_runs.h"
#include "batch/clip_mend_job.h"
#include "wizard/do_job_page.h"

#include <QApplication>
#include <QTimer>
#include <chrono>

FrontEndRun RepairThroughRunPage(const std::filesystem::path& input, CMessageCatalog&) {
    CClipMendJob job = FrontEndJobFor(input);
    const std::unique_ptr<QApplication> application = MakeOffscreenApplication();
    CClipMendDoJobPage page;
    page.SetJob(&job);
    page.show();

    FrontEndRun result;
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    // The run is over; the sheet would switch to the finish page now.
    QObject::connect(&page, &CClipMendDoJobPage::runFinished, application.get(), [&] {
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &page, [&] {
        start = Clock::now();
        page.OnSetActive();
    });
    QApplication::exec();
    // The page's destructor joins the worker, which has nothing left to do but return.
    result.repaired = !job.hadErrors;
    return result;
}
