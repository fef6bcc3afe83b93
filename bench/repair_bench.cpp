// Repairs a large cut-off recording and copies it with cp in the same run: how much slower
// than a plain copy is a repair, and how much memory does it take per frame.

#include "bench/recording_generator.h"
#include "engine/clip_mender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Options {
    std::uint64_t sizeMiB = 1100;
    std::uint32_t frameSize = 30000;
    int runs = 5;
    fs::path dir;
};

[[noreturn]] void Usage(const char* program, int status) {
    std::fprintf(status == 0 ? stdout : stderr,
                 "usage: %s [--size-mib N] [--frame-size BYTES] [--runs N] [--dir DIR]\n"
                 "  --size-mib    size of the cut-off recording (default 1100, at least 1024 "
                 "for a figure worth quoting)\n"
                 "  --frame-size  mean frame payload size (default 30000)\n"
                 "  --runs        timed repair/copy pairs (default 5)\n"
                 "  --dir         where the temporary files go (default $TMPDIR, else /tmp)\n",
                 program);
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
        else
            Usage(argv[0], 2);
    }
    // Below 100 bytes the size spread of the generator collapses; at 4 GiB the repaired
    // file leaves the 32-bit range the engine handles.
    if (options.frameSize < 100 || options.sizeMiB > 3900)
        Usage(argv[0], 2);
    return options;
}

// What a front end does with the engine's reports: counts them and never cancels.
class CountingClient : public IClipMenderClient {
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

// What a repair child sends back through its pipe.
struct RepairReport {
    int result = -1;
    std::uint32_t systemError = 0;
    std::uint64_t reports = 0;
    std::uint64_t polls = 0;
    double lastPercent = 0.0;
};

struct ChildRun {
    double seconds = 0.0;
    double cpuSeconds = 0.0; // user and system time of the child
    std::uint64_t maxRssBytes = 0;
    bool exitedCleanly = false;
};

ChildRun WaitTimed(pid_t pid, std::chrono::steady_clock::time_point start) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    }
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
ChildRun RunRepairChild(const fs::path& input, const fs::path& output, RepairReport& report) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        RepairReport mine;
        if (!input.empty()) {
            CountingClient client;
            mine.result = static_cast<int>(RepairFile(input, output, mine.systemError, &client));
            mine.reports = client.reports;
            mine.polls = client.polls;
            mine.lastPercent = client.lastPercent;
        } else {
            mine.result = 0;
        }
        const bool sent = ::write(fds[1], &mine, sizeof mine) == sizeof mine;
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

ChildRun RunCopy(const fs::path& source, const fs::path& destination) {
    const std::string src = source.string();
    const std::string dst = destination.string();
    char* argv[] = {const_cast<char*>("cp"), const_cast<char*>(src.c_str()),
                    const_cast<char*>(dst.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start cp");
    ChildRun run = WaitTimed(pid, start);
    if (!run.exitedCleanly)
        throw std::runtime_error("cp failed");
    return run;
}

// Reads the whole file once so that the repair and the copy both start from a warm page
// cache; dropping the cache instead would need root.
double WarmUp(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file.string());
    std::vector<char> buffer(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

constexpr double MiB = 1024.0 * 1024.0;

void CheckRepair(const RepairReport& report, const fs::path& output,
                 const GeneratedRecording& recording) {
    Require(report.result == 0, "repair failed with result " + std::to_string(report.result) +
                                    ", system error " + std::to_string(report.systemError));
    Require(fs::file_size(output) == recording.repairedSize,
            "the repaired file has " + std::to_string(fs::file_size(output)) + " bytes, not " +
                std::to_string(recording.repairedSize));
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
    Require(freeBytes > 2 * targetSize + (256u << 20),
            "not enough free space in " + options.dir.string() + ": " +
                std::to_string(freeBytes >> 20) + " MiB");

    std::string pattern = (options.dir / "repair-bench-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr, "cannot create a directory in " + pattern);
    const fs::path dir = pattern;
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};

    GeneratorSettings settings;
    settings.targetSize = targetSize;
    settings.meanFrameSize = options.frameSize;
    std::printf("generating %llu MiB, frames of about %u bytes, in %s\n",
                static_cast<unsigned long long>(options.sizeMiB), options.frameSize, dir.c_str());
    const GeneratedRecording big = GenerateRecording(dir / "cut.avi", settings);
    std::printf("recording: %llu bytes, %llu kept frames, %llu index chunks of %u bytes, cut "
                "mid-frame\n",
                static_cast<unsigned long long>(big.fileSize),
                static_cast<unsigned long long>(big.keptFrames),
                static_cast<unsigned long long>(big.indexChunks), big.indexChunkLength);

    settings.targetSize = 4u << 20;
    const GeneratedRecording small = GenerateRecording(dir / "small.avi", settings);

    const double warm = WarmUp(dir / "cut.avi");
    std::printf("warm-up: read the recording once (%.2f s) so that the repair and the copy "
                "both start from a warm page cache\n",
                warm);

    RepairReport report;
    const ChildRun idle = RunRepairChild({}, {}, report);
    const ChildRun smallRun = RunRepairChild(dir / "small.avi", dir / "small_fixed.avi", report);
    CheckRepair(report, dir / "small_fixed.avi", small);
    FlushAndRemove(dir / "small_fixed.avi");

    std::vector<double> repairSeconds;
    std::vector<double> copySeconds;
    std::vector<double> repairCpu;
    std::vector<double> copyCpu;
    std::uint64_t peakRss = 0;
    for (int run = 1; run <= options.runs; ++run) {
        const ChildRun repair = RunRepairChild(dir / "cut.avi", dir / "fixed.avi", report);
        CheckRepair(report, dir / "fixed.avi", big);
        FlushAndRemove(dir / "fixed.avi");
        const ChildRun copy = RunCopy(dir / "cut.avi", dir / "copy.avi");
        Require(fs::file_size(dir / "copy.avi") == big.fileSize, "cp copied a different size");
        FlushAndRemove(dir / "copy.avi");
        repairSeconds.push_back(repair.seconds);
        copySeconds.push_back(copy.seconds);
        repairCpu.push_back(repair.cpuSeconds);
        copyCpu.push_back(copy.cpuSeconds);
        peakRss = std::max(peakRss, repair.maxRssBytes);
        std::printf("run %d: repair %.3f s (cpu %.3f s; %llu progress reports, %llu cancel "
                    "polls, last %.1f%%), cp %.3f s (cpu %.3f s), ratio %.2f\n",
                    run, repair.seconds, repair.cpuSeconds,
                    static_cast<unsigned long long>(report.reports),
                    static_cast<unsigned long long>(report.polls), report.lastPercent, copy.seconds,
                    copy.cpuSeconds, repair.seconds / copy.seconds);
    }

    const double overIdle = static_cast<double>(peakRss) - static_cast<double>(idle.maxRssBytes);
    const double overSmall =
        static_cast<double>(peakRss) - static_cast<double>(smallRun.maxRssBytes);
    const double framesOverSmall = static_cast<double>(big.keptFrames - small.keptFrames);
    const double repairMedian = Median(repairSeconds);
    const double copyMedian = Median(copySeconds);
    std::printf("repair/copy time ratio: %.2f (medians of %d runs: repair %.3f s, cp %.3f s)\n",
                repairMedian / copyMedian, options.runs, repairMedian, copyMedian);
    std::printf("repair/copy cpu time ratio: %.2f (medians: repair %.3f s, cp %.3f s)\n",
                Median(repairCpu) / Median(copyCpu), Median(repairCpu), Median(copyCpu));
    std::printf("repair peak RSS %.1f MiB; over an idle child +%.2f MiB (%.1f bytes/frame); over "
                "a child repairing %llu frames +%.2f MiB (%.1f bytes/frame)\n",
                static_cast<double>(peakRss) / MiB, overIdle / MiB,
                overIdle / static_cast<double>(big.keptFrames),
                static_cast<unsigned long long>(small.keptFrames), overSmall / MiB,
                overSmall / framesOverSmall);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "repair_bench: %s\n", error.what());
        return 1;
    }
}
