// Repairs a large cut-off recording, copies it with cp and remuxes it with ffmpeg in the
// same run, and repairs it once more through each front end's view: how a repair compares
// with copying the data it keeps and with the tool users would try instead, what the
// front ends add to it, and how much memory it takes per frame.

#include "bench/child_programs.h"
#include "bench/ffmpeg_recording.h"
#include "bench/front_end_runs.h"
#include "bench/recording_generator.h"
#include "bench/worst_case_inputs.h"
#include "engine/clip_mender.h"
#include "platform/path_text.h"
#include "text/process_catalog.h"
#include "batch/repair_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::uint64_t sizeMiB = 1100;
    std::uint32_t frameSize = 30000;
    int runs = 7;
    fs::path dir;
    bool frontEnds = true;
    bool sparse = false;
    // The recordings are written by ffmpeg, with sound, instead of in the recorder's layout.
    bool ffmpegLayout = false;
    bool remux = true;
    // Also time the repair that copies the movie data after the scan, as the writer alone.
    bool compareTiming = false;
    CopyTiming timing = CopyTiming::WhileScanning; // of the --repair step
    // Single steps for profilers: write a recording, or repair one in this process.
    fs::path generateOnly;
    fs::path repairInput;
    fs::path repairOutput;
    std::string through; // a front end's name for the --repair step, or empty: the engine
    std::uint64_t worstCaseMiB = 0; // the size of each worst-case input, or 0: none
    std::string worstCaseOnly;      // the one worst case to run, or empty: all
};

[[noreturn]] void Usage(const char* program, int status) {
    std::fprintf(
        status == 0 ? stdout : stderr,
        "usage: %s [--size-mib N] [--frame-size BYTES] [--runs N] [--dir DIR] [--no-front-ends]\n"
        "          [--sparse | --ffmpeg-layout] [--no-remux] [--compare-copy-timing]\n"
        "       %s --generate FILE [--size-mib N] [--frame-size BYTES]\n"
        "          [--sparse | --ffmpeg-layout]\n"
        "       %s --repair INPUT OUTPUT [--through terminal|widgets|run-page]\n"
        "          [--copy-after-scan]\n"
        "       %s --worst-cases MIB [--runs N] [--dir DIR]\n"
        "  --size-mib       size of the cut-off recording (default 1100, at least 1024 for a\n"
        "                   figure worth quoting)\n"
        "  --frame-size     mean frame payload size (default 30000)\n"
        "  --runs           timed rounds of repair, front ends, cp and ffmpeg (default 7)\n"
        "  --dir            where the temporary files go (default $TMPDIR, else /tmp)\n"
        "  --no-front-ends  skip the repairs through the command line's and the wizard's views\n"
        "  --sparse         leave the frame payloads as holes: a recording of many gigabytes\n"
        "                   that takes little disk (the copies keep the holes)\n"
        "  --ffmpeg-layout  have ffmpeg (on PATH) write the recordings, raw bgr24 pictures of\n"
        "                   about the frame size and PCM sound, past 1 GiB in several RIFF\n"
        "                   lists, then cut them a few bytes into a chunk\n"
        "  --no-remux       leave out the ffmpeg remux (which writes every hole out)\n"
        "  --compare-copy-timing  also time the repair that copies the movie data after\n"
        "                   the scan instead of while the scan walks it\n"
        "  --generate       only write a cut-off recording to FILE\n"
        "  --repair         only repair INPUT into OUTPUT once, in this process (for strace,\n"
        "                   perf or callgrind); --copy-after-scan copies the movie data\n"
        "                   after the scan\n"
        "  --worst-cases    repair inputs of MIB MiB made to cost the most per megabyte\n"
        "  --only NAME      of those, only the one named (\"holes\", \"random bytes\", ...)\n"
        "                   (a zero tail, empty frames, tiny index chunks), each in a child\n"
        "                   of its own: time and peak memory per MiB\n",
        program, program, program, program);
    std::exit(status);
}

std::uint64_t ParseNumber(const char* program, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value == 0)
        Usage(program, 2);
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    const char* tmp = std::getenv("TMPDIR");
    options.dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            Usage(argv[0], 0);
        if (arg == "--no-front-ends") {
            options.frontEnds = false;
            continue;
        }
        if (arg == "--sparse") {
            options.sparse = true;
            continue;
        }
        if (arg == "--ffmpeg-layout") {
            options.ffmpegLayout = true;
            continue;
        }
        if (arg == "--no-remux") {
            options.remux = false;
            continue;
        }
        if (arg == "--compare-copy-timing") {
            options.compareTiming = true;
            continue;
        }
        if (arg == "--copy-after-scan") {
            options.timing = CopyTiming::AfterScanning;
            continue;
        }
        if (i + 1 >= argc)
            Usage(argv[0], 2);
        const std::string value = argv[++i];
        if (arg == "--size-mib")
            options.sizeMiB = ParseNumber(argv[0], value);
        else if (arg == "--frame-size")
            options.frameSize = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(ParseNumber(argv[0], value), 16u << 20));
        else if (arg == "--runs")
            options.runs =
                static_cast<int>(std::min<std::uint64_t>(ParseNumber(argv[0], value), 100));
        else if (arg == "--dir")
            options.dir = value;
        else if (arg == "--through" && (value == "terminal" || value == "widgets" ||
                                        value == "run-page"))
            options.through = value;
        else if (arg == "--generate")
            options.generateOnly = value;
        else if (arg == "--worst-cases")
            options.worstCaseMiB = ParseNumber(argv[0], value);
        else if (arg == "--only")
            options.worstCaseOnly = value;
        else if (arg == "--repair" && i + 1 < argc) {
            options.repairInput = value;
            options.repairOutput = argv[++i];
        } else
            Usage(argv[0], 2);
    }
    // Below 100 bytes the size spread of the generator collapses.
    if (options.frameSize < 100)
        Usage(argv[0], 2);
    // ffmpeg writes every byte of its pictures; it leaves no holes.
    if (options.sparse && options.ffmpegLayout) {
        std::fprintf(stderr, "%s: --sparse does not go with --ffmpeg-layout\n", argv[0]);
        std::exit(2);
    }
    return options;
}

// What a front end does with the engine's reports: counts them and never cancels.
class CountingClient final : public IClipMenderClient {
public:
    void ReportProgress(double percent) override {
        ++reports;
        lastPercent = percent;
    }
    bool IsCancelRequested() override {
        ++polls;
        return false;
    }

    std::uint64_t reports = 0;
    std::uint64_t polls = 0;
    double lastPercent = 0.0;
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class Repairer {
    Idle,      // repairs nothing: the baseline of the peak memory
    Engine,    // RepairFile with a counting client
    TwoPasses, // the same, the movie data copied after the scan
    Terminal, // the batch run and the command line's view
    Widgets,  // the batch run on a worker and the wizard's kind of view
    RunPage,  // the wizard's own run page
};

// What a repair child sends back through its pipe.
struct ChildReport {
    int result = -1;
    std::uint32_t systemError = 0;
    std::uint64_t reports = 0;
    std::uint64_t polls = 0;
    double lastPercent = 0.0;
    double seconds = 0.0; // the repair, or the batch run, alone
    std::uint64_t viewCalls = 0;
    std::uint64_t bytesDrawn = 0;
    std::uint64_t copiedDuringScan = 0;
};

ChildReport RepairWith(Repairer repairer, const fs::path& input, const fs::path& output) {
    ChildReport report;
    if (repairer == Repairer::Idle) {
        report.result = 0;
        return report;
    }
    if (repairer == Repairer::Engine || repairer == Repairer::TwoPasses) {
        CountingClient client;
        ::RepairReport engineReport;
        const auto start = Clock::now();
        report.result = static_cast<int>(
            RepairFile(input, output, report.systemError, &client, &engineReport,
                       repairer == Repairer::Engine ? CopyTiming::WhileScanning
                                                    : CopyTiming::AfterScanning));
        report.seconds = SecondsSince(start);
        report.reports = client.reports;
        report.polls = client.polls;
        report.lastPercent = client.lastPercent;
        report.copiedDuringScan = engineReport.copiedDuringScan;
        return report;
    }
    CMessageCatalog& catalog = TheMessageCatalog();
    const FrontEndRun run = repairer == Repairer::Terminal  ? RepairThroughTerminal(input, catalog)
                            : repairer == Repairer::Widgets ? RepairThroughWidgets(input, catalog)
                                                            : RepairThroughRunPage(input, catalog);
    report.result = run.repaired ? 0 : -1;
    report.seconds = run.seconds;
    report.viewCalls = run.viewCalls;
    report.bytesDrawn = run.bytesDrawn;
    return report;
}

struct ChildRun {
    double seconds = 0.0;
    double cpuSeconds = 0.0; // user and system time of the child
    std::uint64_t maxRssBytes = 0;
    bool exitedCleanly = false;
};

ChildRun WaitTimed(pid_t pid, Clock::time_point start) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    }
    ChildRun run;
    run.seconds = SecondsSince(start);
    const auto toSeconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    run.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    run.maxRssBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // Linux: KiB
    run.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Each repair runs in a child of its own, so that wait4 hands back the peak resident
// size of that repair alone; the children all fork from the same parent state, so
// subtracting a baseline child leaves what the repair itself added.
ChildRun RunRepairChild(Repairer repairer, const fs::path& input, const fs::path& output,
                        ChildReport& report) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        bool sent = false;
        try {
            const ChildReport mine = RepairWith(repairer, input, output);
            sent = ::write(fds[1], &mine, sizeof mine) == sizeof mine;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "repair_bench: %s\n", error.what());
        }
        std::fflush(nullptr);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    ChildRun run = WaitTimed(pid, start);
    const bool received = ::read(fds[0], &report, sizeof report) == sizeof report;
    ::close(fds[0]);
    if (!received || !run.exitedCleanly)
        throw std::runtime_error("the repair child failed");
    return run;
}

// Runs a program with nothing on its standard input, its standard output discarded and
// its standard error in `errorLog`.
ChildRun RunProgram(const std::vector<std::string>& arguments, const fs::path& errorLog) {
    const auto start = Clock::now();
    return WaitTimed(StartProgram(arguments, errorLog), start);
}

// Reads the whole file once so that every contestant starts from a warm page cache;
// dropping the cache instead would need root.
double WarmUp(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file.string());
    std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return SecondsSince(start);
}

// Untimed: what one step left dirty must not be written back while the next is timed.
void FlushAndRemove(const fs::path& file) {
    fs::remove(file);
    ::sync();
}

void Require(bool condition, const std::string& what) {
    if (!condition)
        throw std::runtime_error(what);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Spread {
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
};

Spread SpreadOf(const std::vector<double>& values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {Median(values), *low, *high};
}

// The fastest run shows a step's own cost best where other guests share the host.
double BestOf(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// The ratio of the medians, and the range of the ratios within each round.
Spread RatioOf(const std::vector<double>& numerators, const std::vector<double>& denominators) {
    std::vector<double> perRound;
    for (std::size_t i = 0; i < numerators.size(); ++i)
        perRound.push_back(numerators[i] / denominators[i]);
    Spread ratio = SpreadOf(perRound);
    ratio.median = Median(numerators) / Median(denominators);
    return ratio;
}

constexpr double MiB = 1024.0 * 1024.0;

// A fresh folder under `parent` for the benchmark's files, removed with them at the end.
struct ScratchDir {
    explicit ScratchDir(const fs::path& parent) {
        std::string pattern = (parent / "repair-bench-XXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr, "cannot create a directory in " + pattern);
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    fs::path path;
};

void CheckRepair(const ChildReport& report, const fs::path& output,
                 const GeneratedRecording& recording) {
    Require(report.result == 0, "repair failed with result " + std::to_string(report.result) +
                                    ", system error " + std::to_string(report.systemError));
    Require(recording.repairedSize == 0 || fs::file_size(output) == recording.repairedSize,
            "the repaired file has " + std::to_string(fs::file_size(output)) + " bytes, not " +
                std::to_string(recording.repairedSize));
}

struct Series {
    std::vector<double> seconds; // the whole child process, as for cp and ffmpeg
    std::vector<double> cpu;
    std::vector<double> inner; // the repair or the batch run alone
};

void Record(Series& series, const ChildRun& run, double innerSeconds = 0.0) {
    series.seconds.push_back(run.seconds);
    series.cpu.push_back(run.cpuSeconds);
    series.inner.push_back(innerSeconds);
}

void PrintSeries(const char* name, const Series& series) {
    const Spread wall = SpreadOf(series.seconds);
    std::printf("  %-14s %7.3f s (%.3f-%.3f), cpu %.3f s\n", name, wall.median, wall.low, wall.high,
                Median(series.cpu));
}

const char* Verdict(double ratio, double goal) {
    return ratio <= goal ? "met" : "NOT met";
}

// A cut-off recording of about `targetSize` bytes in the layout the options ask for.
GeneratedRecording WriteRecording(const Options& options, const fs::path& file,
                                  std::uint64_t targetSize) {
    if (options.ffmpegLayout)
        return WriteFfmpegRecording(file, targetSize, options.frameSize);
    GeneratorSettings settings;
    settings.targetSize = targetSize;
    settings.meanFrameSize = options.frameSize;
    settings.sparse = options.sparse;
    return GenerateRecording(file, settings);
}

int Run(const Options& options) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    std::printf("warning: not an optimised build without sanitizers; run bench/run_bench.sh\n");
#endif
    const std::uint64_t targetSize = options.sizeMiB << 20;
    struct statvfs disk {};
    Require(::statvfs(options.dir.c_str(), &disk) == 0, "cannot stat " + options.dir.string());
    const std::uint64_t freeBytes = std::uint64_t{disk.f_bavail} * disk.f_frsize;
    // The recording and one output at a time, with room to spare.
    Require(freeBytes > (options.sparse ? 0 : 2 * targetSize) + (256u << 20),
            "not enough free space in " + options.dir.string() + ": " +
                std::to_string(freeBytes >> 20) + " MiB");
    const bool withFfmpeg = options.remux && ProgramExists("ffmpeg");
    if (options.remux && !withFfmpeg)
        std::printf("ffmpeg is not installed: the remux is left out\n");

    const ScratchDir scratch(options.dir);
    const fs::path& dir = scratch.path;

    if (options.ffmpegLayout) {
        const FfmpegPicture picture = FfmpegPictureFor(options.frameSize);
        std::printf("generating %llu MiB with ffmpeg, %ux%u bgr24 pictures of %u bytes and "
                    "48 kHz PCM sound, in %s\n",
                    static_cast<unsigned long long>(options.sizeMiB), picture.width, picture.height,
                    picture.Bytes(), dir.c_str());
    } else {
        std::printf("generating %llu MiB, frames of about %u bytes, in %s\n",
                    static_cast<unsigned long long>(options.sizeMiB), options.frameSize,
                    dir.c_str());
    }
    const fs::path cut = dir / "cut.avi";
    const GeneratedRecording big = WriteRecording(options, cut, targetSize);
    if (options.ffmpegLayout)
        std::printf("recording: %llu bytes, %llu whole chunks of both streams, cut a few bytes "
                    "into the next\n",
                    static_cast<unsigned long long>(big.fileSize),
                    static_cast<unsigned long long>(big.keptFrames));
    else
        std::printf("recording: %llu bytes, %llu kept frames, %llu index chunks of %u bytes, "
                    "cut mid-frame\n",
                    static_cast<unsigned long long>(big.fileSize),
                    static_cast<unsigned long long>(big.keptFrames),
                    static_cast<unsigned long long>(big.indexChunks), big.indexChunkLength);

    const GeneratedRecording small = WriteRecording(options, dir / "small.avi", 4u << 20);

    const double warm = WarmUp(cut);
    std::printf("warm-up: read the recording once (%.2f s) so that every run starts from a "
                "warm page cache\n",
                warm);

    // The children find the catalog loaded, as both programs load it at start-up.
    TheMessageCatalog().Load();

    ChildReport report;
    const ChildRun idle = RunRepairChild(Repairer::Idle, {}, {}, report);
    const ChildRun smallRun =
        RunRepairChild(Repairer::Engine, dir / "small.avi", dir / "small_fixed.avi", report);
    CheckRepair(report, dir / "small_fixed.avi", small);
    FlushAndRemove(dir / "small_fixed.avi");

    const fs::path fixed = dir / "fixed.avi";
    const fs::path runOutput = FrontEndOutputFor(cut);
    const fs::path copied = dir / "copy.avi";
    const fs::path remuxed = dir / "remuxed.avi";
    const fs::path ffmpegLog = dir / "ffmpeg.log";
    Series repairs, twoPasses, terminals, widgets, runPages, copies, remuxes;
    std::uint64_t peakRss = 0;
    std::uint64_t remuxedSize = 0;
    // What the engine's repair wrote: the generator cannot always say beforehand.
    std::uint64_t repairedSize = 0;
    std::string ffmpegMessage;
    // Each step reports itself on the round's line.
    const char* separator = "";
    const auto say = [&separator](const char* format, auto... values) {
        std::printf("%s", separator);
        std::printf(format, values...);
        separator = ", ";
    };
    bool timed = false;
    std::vector<std::function<void()>> steps;
    // A repair in a child of its own, checked, its output removed, recorded when timed.
    const auto repairStep = [&](Repairer repairer, const fs::path& output, Series& series) {
        const ChildRun run = RunRepairChild(repairer, cut, output, report);
        CheckRepair(report, output, big);
        if (repairer == Repairer::Engine)
            repairedSize = fs::file_size(output);
        FlushAndRemove(output);
        if (timed)
            Record(series, run, report.seconds);
        return run;
    };
    steps.emplace_back([&] {
        const ChildRun repair = repairStep(Repairer::Engine, fixed, repairs);
        if (timed)
            peakRss = std::max(peakRss, repair.maxRssBytes);
        say("repair %.3f s (cpu %.3f s; %llu progress reports, %llu cancel polls, last %.1f%%; "
            "%.0f MiB copied during the scan)",
            repair.seconds, repair.cpuSeconds, static_cast<unsigned long long>(report.reports),
            static_cast<unsigned long long>(report.polls), report.lastPercent,
            static_cast<double>(report.copiedDuringScan) / MiB);
    });
    if (options.compareTiming) {
        steps.emplace_back([&] {
            const ChildRun repair = repairStep(Repairer::TwoPasses, fixed, twoPasses);
            say("repair copying after the scan %.3f s (cpu %.3f s)", repair.seconds,
                repair.cpuSeconds);
        });
    }
    if (options.frontEnds) {
        steps.emplace_back([&] {
            const ChildRun terminal = repairStep(Repairer::Terminal, runOutput, terminals);
            say("terminal view %.3f s (%llu view calls, %llu bytes drawn)", terminal.seconds,
                static_cast<unsigned long long>(report.viewCalls),
                static_cast<unsigned long long>(report.bytesDrawn));
        });
        steps.emplace_back([&] {
            const ChildRun widget = repairStep(Repairer::Widgets, runOutput, widgets);
            say("widget view %.3f s (%llu view calls)", widget.seconds,
                static_cast<unsigned long long>(report.viewCalls));
        });
        steps.emplace_back([&] {
            say("run page %.3f s", repairStep(Repairer::RunPage, runOutput, runPages).seconds);
        });
    }
    steps.emplace_back([&] {
        const ChildRun copy = RunProgram({"cp", cut.string(), copied.string()}, dir / "cp.log");
        Require(copy.exitedCleanly, "cp failed: " + FirstLine(dir / "cp.log"));
        Require(fs::file_size(copied) == big.fileSize, "cp copied a different size");
        FlushAndRemove(copied);
        if (timed)
            Record(copies, copy);
        say("cp %.3f s", copy.seconds);
    });
    if (withFfmpeg) {
        steps.emplace_back([&] {
            // The cut-off file makes ffmpeg complain and may set its exit status; what
            // counts is that it wrote a file.
            const ChildRun remux = RunProgram(
                {"ffmpeg", "-v", "error", "-y", "-i", cut.string(), "-c", "copy", remuxed.string()},
                ffmpegLog);
            std::error_code noFile;
            remuxedSize = fs::file_size(remuxed, noFile);
            Require(!noFile && remuxedSize > 0, "ffmpeg wrote nothing: " + FirstLine(ffmpegLog));
            if (ffmpegMessage.empty())
                ffmpegMessage = FirstLine(ffmpegLog);
            FlushAndRemove(remuxed);
            if (timed)
                Record(remuxes, remux);
            say("ffmpeg %.3f s", remux.seconds);
        });
    }
    // On a virtual machine the memory a step frees goes back to the host after a moment,
    // and whoever takes it next pays for it to be provided again; freed disk blocks are
    // discarded in the background. The first step after the recording was written pays
    // most: a round that is not timed goes first. Then the order of the steps moves on
    // by one every round, so that what a step leaves behind falls on each of them alike.
    for (int round = 0; round <= options.runs; ++round) {
        timed = round != 0;
        if (timed)
            std::printf("round %d: ", round);
        else
            std::printf("untimed round: ");
        separator = "";
        for (std::size_t i = 0; i < steps.size(); ++i)
            steps[(i + static_cast<std::size_t>(std::max(round - 1, 0))) % steps.size()]();
        std::printf("\n");
    }

    std::printf("medians of %d rounds (range), the whole process:\n", options.runs);
    PrintSeries("repair", repairs);
    if (options.compareTiming)
        PrintSeries("two passes", twoPasses);
    PrintSeries("cp", copies);
    if (withFfmpeg)
        PrintSeries("ffmpeg remux", remuxes);
    // CPU time is the task-clock of the whole process, every thread of it.
    const auto printToCopy = [&](const char* name, const Series& series) {
        const Spread wall = RatioOf(series.seconds, copies.seconds);
        const Spread cpu = RatioOf(series.cpu, copies.cpu);
        std::printf("%s/cp: wall %.2f (per round %.2f-%.2f), cpu %.2f (per round %.2f-%.2f); "
                    "best runs %.2f; goal at most 1.1 in wall time: %s\n",
                    name, wall.median, wall.low, wall.high, cpu.median, cpu.low, cpu.high,
                    BestOf(series.seconds) / BestOf(copies.seconds), Verdict(wall.median, 1.1));
    };
    printToCopy("repair", repairs);
    if (options.compareTiming)
        printToCopy("two passes", twoPasses);
    if (withFfmpeg) {
        const Spread toRemux = RatioOf(repairs.seconds, remuxes.seconds);
        std::printf(
            "repair/ffmpeg: %.2f (per round %.2f-%.2f); cpu time %.2f; best runs %.2f; "
            "goal at most 0.8 with 30 KB frames: %s\n",
            toRemux.median, toRemux.low, toRemux.high, Median(repairs.cpu) / Median(remuxes.cpu),
            BestOf(repairs.seconds) / BestOf(remuxes.seconds), Verdict(toRemux.median, 0.8));
        std::printf("ffmpeg wrote %llu bytes (the repair %llu)%s%s\n",
                    static_cast<unsigned long long>(remuxedSize),
                    static_cast<unsigned long long>(repairedSize),
                    ffmpegMessage.empty() ? "" : "; it said: ", ffmpegMessage.c_str());
    }
    if (options.frontEnds) {
        const Spread engine = SpreadOf(repairs.inner);
        std::printf("front ends, the run alone without process start-up (median, range):\n");
        std::printf("  %-14s %7.3f s (%.3f-%.3f)\n", "engine", engine.median, engine.low,
                    engine.high);
        const std::pair<const char*, const Series*> frontEnds[] = {
            {"terminal view", &terminals}, {"widget view", &widgets}, {"run page", &runPages}};
        for (const auto& [name, series] : frontEnds) {
            const Spread own = SpreadOf(series->inner);
            const Spread ratio = RatioOf(series->inner, repairs.inner);
            std::printf("  %-14s %7.3f s (%.3f-%.3f), /engine %.2f (per round %.2f-%.2f), "
                        "cpu of the process %.3f s; goal at most 1.1: %s\n",
                        name, own.median, own.low, own.high, ratio.median, ratio.low, ratio.high,
                        Median(series->cpu), Verdict(ratio.median, 1.1));
        }
    }

    const double overIdle = static_cast<double>(peakRss) - static_cast<double>(idle.maxRssBytes);
    const double overSmall =
        static_cast<double>(peakRss) - static_cast<double>(smallRun.maxRssBytes);
    const double framesOverSmall = static_cast<double>(big.keptFrames - small.keptFrames);
    std::printf("repair peak RSS %.1f MiB; over an idle child +%.2f MiB (%.1f bytes/frame); over "
                "a child repairing %llu frames +%.2f MiB (%.1f bytes/frame)\n",
                static_cast<double>(peakRss) / MiB, overIdle / MiB,
                overIdle / static_cast<double>(big.keptFrames),
                static_cast<unsigned long long>(small.keptFrames), overSmall / MiB,
                overSmall / framesOverSmall);
    return 0;
}

// Each worst-case input is repaired in a child of its own, round after round, from a warm
// page cache: what a megabyte of the most costly input takes in time and in memory over
// an idle child.
int WorstCases(const Options& options) {
    const ScratchDir scratch(options.dir);
    const fs::path& dir = scratch.path;

    ChildReport report;
    const ChildRun idle = RunRepairChild(Repairer::Idle, {}, {}, report);
    std::printf("idle child: peak RSS %.1f MiB; %d rounds each, median (range)\n",
                static_cast<double>(idle.maxRssBytes) / MiB, options.runs);
    const fs::path input = dir / "worst.avi";
    const fs::path output = dir / "worst_fixed.avi";
    for (const WorstCase shape : AllWorstCases) {
        if (!options.worstCaseOnly.empty() && WorstCaseName(shape) != options.worstCaseOnly)
            continue;
        const double size =
            static_cast<double>(WriteWorstCase(shape, input, options.worstCaseMiB << 20)) / MiB;
        WarmUp(input);
        std::vector<double> seconds;
        std::uint64_t peakRss = 0;
        for (int round = 0; round < options.runs; ++round) {
            const ChildRun run = RunRepairChild(Repairer::Engine, input, output, report);
            FlushAndRemove(output);
            seconds.push_back(report.seconds);
            peakRss = std::max(peakRss, run.maxRssBytes);
        }
        const Spread time = SpreadOf(seconds);
        const double overIdle =
            (static_cast<double>(peakRss) - static_cast<double>(idle.maxRssBytes)) / MiB;
        std::printf("%-18s %.0f MiB: result %d, %llu progress reports; %.3f s (%.3f-%.3f), "
                    "%.2f ms per MiB; peak RSS +%.1f MiB, %.2f MiB per MiB\n",
                    WorstCaseName(shape).c_str(), size, report.result,
                    static_cast<unsigned long long>(report.reports), time.median, time.low,
                    time.high, time.median * 1000.0 / size, overIdle, overIdle / size);
        fs::remove(input);
    }
    return 0;
}

int GenerateOnly(const Options& options) {
    const GeneratedRecording recording =
        WriteRecording(options, options.generateOnly, options.sizeMiB << 20);
    if (options.ffmpegLayout) {
        std::printf("%s: %llu bytes, %llu whole stream chunks, cut a few bytes into the next\n",
                    options.generateOnly.c_str(),
                    static_cast<unsigned long long>(recording.fileSize),
                    static_cast<unsigned long long>(recording.keptFrames));
        return 0;
    }
    std::printf("%s: %llu bytes, %llu kept frames, %llu index chunks, repaired %llu bytes\n",
                options.generateOnly.c_str(), static_cast<unsigned long long>(recording.fileSize),
                static_cast<unsigned long long>(recording.keptFrames),
                static_cast<unsigned long long>(recording.indexChunks),
                static_cast<unsigned long long>(recording.repairedSize));
    return 0;
}

int RepairOnly(const Options& options) {
    const Repairer repairer = options.through == "terminal"   ? Repairer::Terminal
                              : options.through == "widgets"  ? Repairer::Widgets
                              : options.through == "run-page" ? Repairer::RunPage
                                                              : Repairer::Engine;
    if (repairer != Repairer::Engine)
        TheMessageCatalog().Load();
    const ChildReport report =
        RepairWith(repairer == Repairer::Engine && options.timing == CopyTiming::AfterScanning
                       ? Repairer::TwoPasses
                       : repairer,
                   options.repairInput, options.repairOutput);
    if (repairer != Repairer::Engine) {
        // A front end writes where its run puts the output, next to the input.
        std::printf("result %d, %.3f s, %llu view calls, wrote %s\n", report.result, report.seconds,
                    static_cast<unsigned long long>(report.viewCalls),
                    FrontEndOutputFor(options.repairInput).c_str());
        return report.result == 0 ? 0 : 1;
    }
    std::printf("result %d, system error %u, %.3f s, %llu progress reports, %llu cancel polls\n",
                report.result, report.systemError, report.seconds,
                static_cast<unsigned long long>(report.reports),
                static_cast<unsigned long long>(report.polls));
    return report.result == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    try {
        if (!options.generateOnly.empty())
            return GenerateOnly(options);
        if (!options.repairInput.empty())
            return RepairOnly(options);
        if (options.worstCaseMiB != 0)
            return WorstCases(options);
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "repair_bench: %s\n", error.what());
        return 1;
    }
}
