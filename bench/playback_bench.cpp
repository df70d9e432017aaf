// Measures the recording player against the command-line players on the same server.
// bench/playback.sh drives it; each command prints one number.
//
//   playback_bench start FILE FROM_MS [warm]     ms from open+play to the first loud sample;
//                                                warm: the file was opened and its length
//                                                asked once before (a seek in the playback bar)
//   playback_bench peer-start COMMAND...         the same for a program started at that moment
//   playback_bench rss FILE FROM_MS SECONDS      "idle_kB max_kB" resident memory, before and while playing
//   playback_bench cpu FILE FROM_MS SECONDS      CPU ms of this process while playing
//   playback_bench peer-cpu SECONDS COMMAND...   CPU ms of the program over the same time
//   (both from the scheduler's account of each thread, /proc/PID/task/*/schedstat)
//
// The first loud sample is seen on the default sink's monitor (parec, 10 ms blocks); the
// monitor's own delay is the same on both sides of a comparison.
#include "platform/MediaPlayer.h"

#include <QString>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Watches the default sink's monitor for the first loud block after arm().
class Monitor {
public:
    Monitor()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("parec", "parec", "-d", "@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=16000",
                "--channels=1", "--latency-msec=10", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_pipe = fdopen(fds[0], "r");
        if (m_pipe)
            m_thread = std::thread([this] { run(); });
    }

    ~Monitor()
    {
        m_quit = true;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_pipe)
            fclose(m_pipe);
    }

    bool ok() const { return m_pipe != nullptr; }

    // Waits for a quiet moment (false when none comes), then starts looking.
    bool arm()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() - m_lastLoud.load() < std::chrono::milliseconds(300) || m_blocks < 10) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_heard = Clock::time_point {};
        m_armed = true;
        return true;
    }

    // The arrival of the first loud block since arm(); waits up to 20 s.
    std::optional<Clock::time_point> firstLoud()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (m_heard.load() != Clock::time_point {})
                return m_heard.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

private:
    void run()
    {
        std::int16_t block[160];
        while (!m_quit && std::fread(block, sizeof block, 1, m_pipe) == 1) {
            ++m_blocks;
            bool loud = false;
            for (std::int16_t s : block)
                loud = loud || std::abs(int(s)) > 500;
            if (!loud)
                continue;
            const auto now = Clock::now();
            m_lastLoud = now;
            if (m_armed.exchange(false))
                m_heard = now;
        }
    }

    FILE* m_pipe = nullptr;
    pid_t m_pid = -1;
    std::thread m_thread;
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_armed { false };
    std::atomic<int> m_blocks { 0 };
    std::atomic<Clock::time_point> m_lastLoud { Clock::time_point {} };
    std::atomic<Clock::time_point> m_heard { Clock::time_point {} };
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

long rssKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// CPU time of every thread of a process so far, in ms, from the scheduler's own account
// (nanoseconds): the same source for the player and for its peer, and finer than clock ticks.
double threadsCpuMs(const std::string& pid)
{
    double ns = 0;
    const std::filesystem::path tasks = "/proc/" + pid + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        double onCpu = 0;
        if (stat >> onCpu)
            ns += onCpu;
    }
    return ns / 1e6;
}

double selfCpuMs()
{
    return threadsCpuMs("self");
}

double childCpuMs(pid_t pid)
{
    return threadsCpuMs(std::to_string(pid));
}

pid_t spawn(char** argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own: a pipeline's every process is stopped with it.
        setpgid(0, 0);
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

std::unique_ptr<platform::MediaElement> openElement(const char* path)
{
    std::unique_ptr<platform::MediaElement> element;
    const std::uint32_t result = platform::systemMediaPlayer().open(QString::fromLocal8Bit(path), &element);
    if (result != platform::kMediaOk)
        std::fprintf(stderr, "cannot open %s: %s\n", path, qPrintable(platform::mediaErrorText(result)));
    return element;
}

int usage()
{
    std::fprintf(stderr, "see the head of bench/playback_bench.cpp\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    platform::systemMediaPlayer().openBaseDevice(); // connected before anything is timed

    if (command == "start" || command == "peer-start") {
        Monitor monitor;
        if (command == "start" && argc > 4 && std::string(argv[4]) == "warm") {
            if (auto earlier = openElement(argv[2]))
                earlier->lengthMs();
        }
        if (!monitor.ok() || !monitor.arm())
            return 1;
        const auto t0 = Clock::now();
        std::unique_ptr<platform::MediaElement> element;
        pid_t peer = -1;
        if (command == "start") {
            if (argc < 4)
                return usage();
            element = openElement(argv[2]);
            if (!element || element->play(std::atoll(argv[3]), nullptr) != platform::kMediaOk)
                return 1;
        } else {
            if (argc < 3)
                return usage();
            peer = spawn(argv + 2);
        }
        const auto heard = monitor.firstLoud();
        if (element)
            element->close();
        if (peer > 0)
            stop(peer);
        if (!heard)
            return 1;
        std::printf("%.1f\n", ms(*heard - t0));
        return 0;
    }
    if (command == "rss" || command == "cpu") {
        if (argc < 5)
            return usage();
        const long idle = rssKb();
        auto element = openElement(argv[2]);
        if (!element || element->play(std::atoll(argv[3]), nullptr) != platform::kMediaOk)
            return 1;
        // The peer's first half second is left out too.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double cpu0 = selfCpuMs();
        const auto end = Clock::now() + std::chrono::seconds(std::atoi(argv[4]));
        long peak = rssKb();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peak = std::max(peak, rssKb());
        }
        const double cpu = selfCpuMs() - cpu0;
        element->close();
        if (command == "rss")
            std::printf("%ld %ld\n", idle, peak);
        else
            std::printf("%.1f\n", cpu);
        return 0;
    }
    if (command == "peer-cpu") {
        if (argc < 4)
            return usage();
        const pid_t peer = spawn(argv + 3);
        // Its start-up is not part of the steady state measured on our side either.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double cpu0 = childCpuMs(peer);
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        const double cpu = childCpuMs(peer) - cpu0;
        stop(peer);
        std::printf("%.1f\n", cpu);
        return 0;
    }
    return usage();
}
