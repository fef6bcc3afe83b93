#include "bench/front_end_runs.h"

#include "batch/job_rules.h"
#include "batch/repair_run.h"
#include "cli/terminal_view.h"
#include "platform/path_text.h"
#include "text/qt_string.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts what the run hands to a view before the view sees it.
class CountingView final : public IRepairRunView {
public:
    explicit CountingView(IRepairRunView& inner) : view(inner) {}

    void SetOverallPosition(int position) override {
        ++calls;
        view.SetOverallPosition(position);
    }
    void SetFilePosition(int position) override {
        ++calls;
        view.SetFilePosition(position);
    }
    void SetCurrentFile(std::wstring_view sourcePath) override {
        ++calls;
        view.SetCurrentFile(sourcePath);
    }
    bool AskOverwrite(std::wstring_view question) override {
        ++calls;
        return view.AskOverwrite(question);
    }
    bool AskCancel(std::wstring_view question) override {
        ++calls;
        return view.AskCancel(question);
    }
    bool OverwriteQuestionInterrupted() const override {
        return view.OverwriteQuestionInterrupted();
    }
    void SourceDone() override {
        ++calls;
        view.SourceDone();
    }
    void RunFinished() override {
        ++calls;
        view.RunFinished();
    }

    std::uint64_t calls = 0;

private:
    IRepairRunView& view;
};

// Standard error on the slave side of a fresh pseudo-terminal, drained by a thread.
class PseudoTerminalStderr {
public:
    PseudoTerminalStderr() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const char* slaveName = ::ptsname(master);
        const int slave = slaveName != nullptr ? ::open(slaveName, O_RDWR | O_NOCTTY) : -1;
        if (slave < 0)
            throw std::runtime_error("cannot open the pseudo-terminal's slave");
        std::fflush(stderr);
        savedStderr = ::dup(STDERR_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
        // A terminal nobody reads stops its writer once its buffer is full.
        reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got <= 0)
                    break; // EIO once the last slave descriptor is closed
                bytes.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
            }
        });
    }
    PseudoTerminalStderr(const PseudoTerminalStderr&) = delete;
    PseudoTerminalStderr& operator=(const PseudoTerminalStderr&) = delete;

    ~PseudoTerminalStderr() {
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        reader.join();
        ::close(master);
    }

    std::uint64_t Bytes() const noexcept { return bytes.load(std::memory_order_relaxed); }

private:
    int master = -1;
    int savedStderr = -1;
    std::atomic<std::uint64_t> bytes{0};
    std::thread reader;
};

// The wizard's run page as it is meant to be: widgets on the interface thread, and every
// view call from the worker carried there and waited for.
class WidgetView final : public IRepairRunView {
public:
    explicit WidgetView(QWidget& page) : context(page) {
        auto* layout = new QVBoxLayout(&page);
        fileLabel = new QLabel(&page);
        fileBar = new QProgressBar(&page);
        overallBar = new QProgressBar(&page);
        for (QProgressBar* bar : {fileBar, overallBar})
            bar->setRange(0, ProgressRange);
        layout->addWidget(fileLabel);
        layout->addWidget(fileBar);
        layout->addWidget(overallBar);
        layout->addStretch();
    }

    void SetOverallPosition(int position) override {
        OnInterfaceThread([this, position] { overallBar->setValue(position); });
    }
    void SetFilePosition(int position) override {
        OnInterfaceThread([this, position] { fileBar->setValue(position); });
    }
    void SetCurrentFile(std::wstring_view sourcePath) override {
        const QString text = ToQString(sourcePath);
        OnInterfaceThread([this, text] { fileLabel->setText(text); });
    }
    bool AskOverwrite(std::wstring_view) override { return true; }
    bool AskCancel(std::wstring_view) override { return false; }
    void RunFinished() override {
        OnInterfaceThread([] { QCoreApplication::quit(); });
    }

private:
    template <typename Call> void OnInterfaceThread(Call call) {
        QMetaObject::invokeMethod(&context, std::move(call), Qt::BlockingQueuedConnection);
    }

    QWidget& context;
    QLabel* fileLabel = nullptr;
    QProgressBar* fileBar = nullptr;
    QProgressBar* overallBar = nullptr;
};

void IgnoreQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

std::unique_ptr<QApplication> MakeOffscreenApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(IgnoreQtMessage);
    // QApplication keeps both for its lifetime.
    static int argc = 1;
    static char name[] = "repair_bench";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

CClipMendJob FrontEndJobFor(const std::filesystem::path& input) {
    CClipMendJob job;
    if (!TakeFileSelection(job, {platform::WideFromPath(input)}, false))
        throw std::runtime_error("the job takes no file");
    job.askBeforeOverwrite = false;
    MeasureSourceSizes(job);
    return job;
}

std::filesystem::path FrontEndOutputFor(const std::filesystem::path& input) {
    return platform::PathFromWide(BuildOutputPath(platform::WideFromPath(input.parent_path()),
                                                  platform::WideFromPath(input)));
}

FrontEndRun RepairThroughTerminal(const std::filesystem::path& input, CMessageCatalog& catalog) {
    CClipMendJob job = FrontEndJobFor(input);
    const int logOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(logOutput, STDOUT_FILENO);
    ::close(logOutput);

    FrontEndRun result;
    {
        PseudoTerminalStderr terminal;
        CTerminalView terminalView(job.log, OverwriteMode::Overwrite, nullptr, true);
        CountingView view(terminalView);
        CRepairRun run(job, view, catalog);
        const auto start = Clock::now();
        run.RunRepairs();
        result.seconds = SecondsSince(start);
        result.viewCalls = view.calls;
        std::fflush(stderr);
        // What the terminal still holds arrives while the slave closes.
        result.bytesDrawn = terminal.Bytes();
    }
    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    result.repaired = !job.hadErrors;
    return result;
}

FrontEndRun RepairThroughWidgets(const std::filesystem::path& input, CMessageCatalog& catalog) {
    CClipMendJob job = FrontEndJobFor(input);
    const std::unique_ptr<QApplication> application = MakeOffscreenApplication();
    QWidget page;
    page.resize(497, 313);
    WidgetView widgetView(page);
    CountingView view(widgetView);
    page.show();

    FrontEndRun result;
    CRepairRun run(job, view, catalog);
    std::thread worker;
    // The worker starts once the event loop runs, as it does when the run page appears.
    QTimer::singleShot(0, &page, [&] {
        worker = std::thread([&] {
            const auto start = Clock::now();
            run.RunRepairs();
            result.seconds = SecondsSince(start);
        });
    });
    QApplication::exec();
    worker.join();
    result.viewCalls = view.calls;
    result.repaired = !job.hadErrors;
    return result;
}
