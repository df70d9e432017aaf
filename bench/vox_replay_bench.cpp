// Offline replay of an hour of call-like audio through the VOX recorder's own
// per-buffer path (level, start/stop decision, file writes), against sox splitting
// the same audio by silence, side by side in one run. A second recorder run goes through a
// device's own capture thread as well, buffer after buffer, on the test fake: that thread
// reads the audio and runs the recorder, as the real capture thread does.
//
//   VOX_BENCH_RAW=hour.raw vox_replay_bench [Google Benchmark flags]
// bench/vox_replay.sh makes the audio and runs this.

#include "platform/Clock.h"
#include "platform/WaveInput.h"
#include "recorder/recording/VoxRecorder.h"
#include "support/FakeWaveInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kThreshold = 500;
constexpr int kDelaySeconds = 1;
constexpr std::size_t kBufferSamples = 1600;
constexpr std::int64_t kStart = 1797329410; // a weekday morning

std::string g_rawPath;
std::vector<std::int16_t> g_audio;

// Results per benchmark, for the ratio printed at the end.
std::map<std::string, std::vector<double>> g_wall;
std::map<std::string, std::vector<double>> g_cpu;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Time moves with the audio, so file names are those of a real hour.
class ReplayClock final : public platform::Clock {
public:
    std::int64_t now() const override { return m_now.load(std::memory_order_relaxed); }
    void set(std::int64_t seconds) { m_now.store(seconds, std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> m_now { kStart };
};

int countFiles(const QString& folder)
{
    int files = 0;
    for (const QString& day : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        files += int(QDir(folder + "/" + day).entryList(QDir::Files).size());
    return files;
}

// One recorder run over the whole hour. Threaded: the fake device's own thread reads the
// audio into the oldest queued buffer and hands it to the recorder right there, as the real
// capture thread does. Otherwise every buffer goes through the per-buffer path on this thread.
// runningSizes false: the header's sizes only at start and end, for the cost of the running updates.
void replayHour(benchmark::State& state, bool threaded, const char* name, bool runningSizes = true)
{
    for (auto _ : state) {
        QTemporaryDir out;
        const QString folder = out.filePath("RecData");
        ReplayClock clock;
        testsupport::FakeWaveInput input({ QStringLiteral("USB Audio Device (replay)") });
        std::atomic<int> recordings { 0 };
        const double cpu0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        {
            CVoxRecorder recorder(input, clock);
            if (!runningSizes) {
                RecordingLimits limits;
                limits.sizeRefreshBytes = UINT32_MAX;
                recorder.setLimits(limits);
            }
            recorder.sink = [&](RecorderEvent event) {
                if (event == RecorderEvent::Stopped)
                    ++recordings;
                return 0;
            };
            if (recorder.OpenDevice() != OpenResult::Opened) {
                state.SkipWithError("OpenDevice failed");
                break;
            }
            recorder.StartCapture(folder, kDelaySeconds, kThreshold);
            const auto stream = input.stream();
            if (threaded) {
                // The device's own thread reads the audio and runs the recorder on each buffer,
                // as the capture thread does with the server's data.
                if (!stream->capture(
                        g_audio, [&clock](std::size_t offset) { clock.set(kStart + std::int64_t(offset / 16000)); }))
                    state.SkipWithError("the capture ended early");
            } else {
                platform::WaveBuffer buffer;
                buffer.done = true;
                for (std::size_t next = 0; next < g_audio.size(); next += kBufferSamples) {
                    const std::size_t samples = std::min(kBufferSamples, g_audio.size() - next);
                    clock.set(kStart + std::int64_t(next / 16000));
                    buffer.data = reinterpret_cast<char*>(g_audio.data() + next);
                    buffer.length = buffer.bytesRecorded = std::uint32_t(samples * 2);
                    recorder.replayBuffer(buffer);
                }
            }
            stream->waitIdle();
            recorder.CloseDevice();
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = processCpuSeconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = cpu;
        state.counters["files"] = countFiles(folder);
        state.counters["recordings"] = recordings.load();
        g_wall[name].push_back(wall);
        g_cpu[name].push_back(cpu);
    }
}

void BM_VoxRecorderReplay(benchmark::State& state)
{
    replayHour(state, false, "recorder");
}

void BM_VoxRecorderReplaySizesAtEndOnly(benchmark::State& state)
{
    replayHour(state, false, "recorder, sizes at end", false);
}

void BM_VoxRecorderThroughThreads(benchmark::State& state)
{
    replayHour(state, true, "recorder via threads");
}

void BM_SoxSilenceSplit(benchmark::State& state)
{
    // The same threshold (as a share of full scale) and stop delay as the recorder.
    const std::string threshold = std::to_string(100.0 * kThreshold / 32768.0) + "%";
    const std::string delay = std::to_string(kDelaySeconds);
    for (auto _ : state) {
        QTemporaryDir out;
        const std::string target = QFile::encodeName(out.filePath("call.wav")).toStdString();
        std::vector<std::string> args { "sox", "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r",
            "16000", g_rawPath, target, "silence", "1", "0.1", threshold, "1", delay, threshold, ":", "newfile", ":",
            "restart" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "sox", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("cannot start sox");
            break;
        }
        int status = 0;
        rusage usage {};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = cpu;
        state.counters["files"] = double(QDir(out.path()).entryList(QDir::Files).size());
        g_wall["sox"].push_back(wall);
        g_cpu["sox"].push_back(cpu);
    }
}

BENCHMARK(BM_VoxRecorderReplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_VoxRecorderReplaySizesAtEndOnly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_VoxRecorderThroughThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SoxSilenceSplit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool loadAudio()
{
    const char* path = std::getenv("VOX_BENCH_RAW");
    if (!path) {
        std::fprintf(stderr,
            "vox_replay_bench: set VOX_BENCH_RAW to raw s16le 16 kHz mono audio "
            "(bench/vox_replay.sh makes an hour of it)\n");
        return false;
    }
    g_rawPath = path;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vox_replay_bench: cannot read %s\n", path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    g_audio.resize(std::size_t(bytes.size()) / 2);
    std::memcpy(g_audio.data(), bytes.constData(), g_audio.size() * 2);
    return !g_audio.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (!loadAudio())
        return 1;
    // Repetitions of the two interleaved, so both see the same neighbours on a shared machine.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf(
        "\naudio: %.1f minutes; medians of the same run, sox / recorder:\n", double(g_audio.size()) / 16000.0 / 60.0);
    for (const char* name : { "recorder", "recorder, sizes at end", "recorder via threads" }) {
        const double wall = median(g_wall[name]);
        const double cpu = median(g_cpu[name]);
        const double soxWall = median(g_wall["sox"]);
        const double soxCpu = median(g_cpu["sox"]);
        std::printf("  %-22s wall %.3f s vs %.3f s = %5.1fx   cpu %.3f s vs %.3f s = %5.1fx\n", name, wall, soxWall,
            wall > 0 ? soxWall / wall : 0.0, cpu, soxCpu, cpu > 0 ? soxCpu / cpu : 0.0);
    }
    const double perBuffer = median(g_cpu["recorder"]);
    const double threads = median(g_cpu["recorder via threads"]);
    const double atEnd = median(g_cpu["recorder, sizes at end"]);
    if (perBuffer > 0 && atEnd > 0)
        std::printf("  threads / per buffer cpu %.1fx; running sizes / at end only cpu %+.1f %%\n", threads / perBuffer,
            100.0 * (perBuffer - atEnd) / atEnd);
    return 0;
}
