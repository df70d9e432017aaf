// The station's MP3 conversion against the lame command on the same wave file.
// Run through bench/mp3_bench.sh, which makes the hour of audio and sets
// MP3_BENCH_WAVE (the input) and MP3_BENCH_OUT (a folder for the results).

#include "recorder/recording/Mp3Conversion.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kFive = 5;

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string outPath(const std::string& name)
{
    return env("MP3_BENCH_OUT") + "/" + name;
}

double fileKiB(const std::string& path)
{
    struct stat info { };
    return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / 1024.0 : 0.0;
}

// Resident-set peak of this process from here on (Linux: clear_refs 5 resets it).
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
    }
    return 0.0;
}

bool haveInput(benchmark::State& state)
{
    struct stat info { };
    if (env("MP3_BENCH_OUT").empty() || stat(env("MP3_BENCH_WAVE").c_str(), &info) != 0) {
        state.SkipWithError("run through bench/mp3_bench.sh (MP3_BENCH_WAVE, MP3_BENCH_OUT)");
        return false;
    }
    return true;
}

// Runs the conversions through the slots, as the main window does.
bool convertAtOnce(int count)
{
    Mp3ConversionSlots conversions;
    std::atomic<int> done { 0 };
    const Mp3Notify notify = [&done](Mp3Notification code, int, QObject*) {
        if (code == Mp3Notification::Done)
            ++done;
    };
    for (int i = 0; i < count; ++i) {
        if (StartConversion(conversions, env("MP3_BENCH_WAVE"), outPath("station" + std::to_string(i) + ".mp3"),
                Mp3EncoderSettings(), nullptr, i + 1, notify)
            < 0)
            return false;
    }
    conversions.waitAll();
    return done == count;
}

pid_t spawnLame(const std::string& output, bool replayGain = true)
{
    const std::string input = env("MP3_BENCH_WAVE");
    std::vector<std::string> args = { "lame", "--quiet", "--cbr", "-b", "16", "-q", "5", "-m", "m" };
    if (!replayGain)
        args.push_back("--noreplaygain");
    args.push_back(input);
    args.push_back(output);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, "lame", nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU time of all this process's threads: the conversions run on their own.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct LameRun {
    bool ok = true;
    double peakMiB = 0; // summed: they ran at the same time
    double cpuSeconds = 0;
};

LameRun waitLame(const std::vector<pid_t>& pids)
{
    LameRun run;
    for (pid_t pid : pids) {
        int status = 0;
        rusage usage {};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            run.ok = false;
        run.peakMiB += static_cast<double>(usage.ru_maxrss) / 1024.0;
        run.cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return run;
}

void BM_StationOne(benchmark::State& state)
{
    if (!haveInput(state))
        return;
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        if (!convertAtOnce(1))
            state.SkipWithError("conversion failed");
        cpu = processCpuSeconds() - before;
    }
    state.counters["cpu_s"] = cpu;
    state.counters["mp3_KiB"] = fileKiB(outPath("station0.mp3"));
}

// The same command line; the second variant shows what its default ReplayGain
// analysis (which the station's sequence also switches on) costs.
void BM_LameCommandOne(benchmark::State& state)
{
    if (!haveInput(state))
        return;
    const bool replayGain = state.range(0) != 0;
    LameRun run;
    for (auto _ : state) {
        run = waitLame({ spawnLame(outPath(replayGain ? "lame0.mp3" : "lame-norg.mp3"), replayGain) });
        if (!run.ok)
            state.SkipWithError("lame failed");
    }
    state.counters["cpu_s"] = run.cpuSeconds;
    state.counters["mp3_KiB"] = fileKiB(outPath(replayGain ? "lame0.mp3" : "lame-norg.mp3"));
}

void BM_StationFive(benchmark::State& state)
{
    if (!haveInput(state))
        return;
    double peak = 0;
    double added = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = statusMiB("VmRSS");
        const double cpuBefore = processCpuSeconds();
        resetPeakMemory();
        if (!convertAtOnce(kFive))
            state.SkipWithError("conversion failed");
        peak = statusMiB("VmHWM");
        added = peak - before;
        cpu = processCpuSeconds() - cpuBefore;
    }
    // The whole process (Qt and all station libraries mapped) and what the five added to it.
    state.counters["peak_MiB"] = peak;
    state.counters["added_MiB"] = added;
    state.counters["cpu_s"] = cpu;
}

void BM_LameCommandFive(benchmark::State& state)
{
    if (!haveInput(state))
        return;
    LameRun run;
    for (auto _ : state) {
        std::vector<pid_t> pids;
        for (int i = 0; i < kFive; ++i)
            pids.push_back(spawnLame(outPath("lame" + std::to_string(i) + ".mp3")));
        run = waitLame(pids);
        if (!run.ok)
            state.SkipWithError("lame failed");
    }
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["cpu_s"] = run.cpuSeconds;
}

// One hour takes seconds: one conversion per repetition, wall time (the work is elsewhere).
BENCHMARK(BM_StationOne)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LameCommandOne)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_StationFive)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LameCommandFive)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
