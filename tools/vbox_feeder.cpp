// Feeds the virtual recorder box: writes one 100 ms block (3200 bytes, s16le 16 kHz mono)
// into the pipe source's FIFO every 100 ms on an absolute monotonic schedule, forever.
// The blocks carry the spool files in name order, silence between them. A pipe source
// makes up no silence of its own, so without this the box would look unplugged.
//
// usage: vbox_feeder FIFO SPOOL_DIR
//
// Sound data is never split, reordered or skipped. The only loss is a block the FIFO
// would not take (EAGAIN after a short grace), which is logged. While the FIFO has no
// reader (the box is unplugged) the spool waits: nothing is consumed.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = 3200;
constexpr std::int64_t kPeriodNs = 100'000'000;
// How far behind the schedule may fall before it is restarted instead of caught up
// (a stopped or starved process must not burst a backlog into the pipe).
constexpr std::int64_t kMaxLagNs = 500'000'000;
// The FIFO's size; the kernel rounds it up to whole pages. Eight seconds: PipeWire's pipe source
// takes one quantum per graph cycle, so each cycle it misses (a loaded machine) stays in the
// FIFO; 16 and 64 KiB still filled within a 12 s tone.
constexpr int kPipeBytes = 262144;
// How long a full FIFO is given to drain before the block is dropped.
constexpr int kWriteGraceMs = 60;

std::int64_t monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntil(std::int64_t ns)
{
    timespec ts {};
    ts.tv_sec = time_t(ns / 1'000'000'000);
    ts.tv_nsec = long(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) { }
}

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...)
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local {};
    localtime_r(&ts.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::fprintf(stderr, "vbox_feeder %s.%03ld: ", stamp, ts.tv_nsec / 1'000'000);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

class Feeder {
public:
    Feeder(std::string fifoPath, std::string spoolDir)
        : m_fifoPath(std::move(fifoPath))
        , m_spoolDir(std::move(spoolDir))
    {
    }

    void tick()
    {
        flushIfAsked();
        if (m_fifo < 0 && !openFifo())
            return; // unplugged: keep the pending block and the spool for later
        if (!m_pending)
            prepareBlock();
        writeBlock();
    }

private:
    bool openFifo()
    {
        const int fd = open(m_fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno != m_lastOpenErrno)
                logLine("waiting for the box: open %s: %s", m_fifoPath.c_str(), std::strerror(errno));
            m_lastOpenErrno = errno;
            return false;
        }
        m_lastOpenErrno = 0;
        // Whatever sits in the pipe from before is stale: read it away so the box starts clean.
        const int reader = open(m_fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0) {
            char scratch[4096];
            while (read(reader, scratch, sizeof scratch) > 0) { }
            close(reader);
        }
        // Room for five blocks: what the box hears stays within half a second of the
        // schedule, and a server that reads the pipe in bursts (PipeWire's pipe source
        // does) never finds it full between two of its reads.
        if (fcntl(fd, F_SETPIPE_SZ, kPipeBytes) < 0)
            logLine("F_SETPIPE_SZ: %s", std::strerror(errno));
        m_fifo = fd;
        logLine("box connected");
        return true;
    }

    // A flush request (SPOOL_DIR/.flush) drops the file playing, the block in hand and every
    // queued file, then is removed: whoever asked waits for that.
    void flushIfAsked()
    {
        const std::string request = m_spoolDir + "/.flush";
        if (access(request.c_str(), F_OK) != 0)
            return;
        if (m_file >= 0) {
            unlink(m_filePath.c_str());
            closeFile();
        }
        m_pending = false;
        for (const std::string& name : spoolNames())
            unlink((m_spoolDir + "/" + name).c_str());
        unlink(request.c_str());
        logLine("flushed");
    }

    void closeFifo(const char* why)
    {
        close(m_fifo);
        m_fifo = -1;
        logLine("box disconnected (%s)", why);
    }

    std::vector<std::string> spoolNames() const
    {
        std::vector<std::string> names;
        DIR* dir = opendir(m_spoolDir.c_str());
        if (!dir)
            return names;
        while (const dirent* entry = readdir(dir)) {
            // Names starting with a dot are files still being written.
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    bool openNextFile()
    {
        for (const std::string& name : spoolNames()) {
            const std::string path = m_spoolDir + "/" + name;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                logLine("cannot open %s: %s; skipped", path.c_str(), std::strerror(errno));
                unlink(path.c_str());
                continue;
            }
            struct stat st { };
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
                close(fd);
                unlink(path.c_str());
                continue;
            }
            m_file = fd;
            m_filePath = path;
            m_fileSize = st.st_size;
            m_fileOffset = 0;
            logLine("playing %s (%lld bytes)", name.c_str(), static_cast<long long>(m_fileSize));
            return true;
        }
        return false;
    }

    void finishFile()
    {
        if (unlink(m_filePath.c_str()) != 0)
            logLine("cannot delete %s: %s", m_filePath.c_str(), std::strerror(errno));
        logLine("played %s", m_filePath.c_str());
        closeFile();
    }

    void closeFile()
    {
        close(m_file);
        m_file = -1;
        m_filePath.clear();
    }

    void prepareBlock()
    {
        m_block.fill(0);
        m_pending = true;
        m_blockHasSound = false;
        m_blockEndsFile = false;
        if (m_file < 0 && !openNextFile())
            return; // silence
        std::size_t got = 0;
        while (got < kBlockBytes && m_fileOffset < m_fileSize) {
            const ssize_t n = read(m_file, m_block.data() + got, kBlockBytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                logLine("read %s: %s; the rest of the file is skipped", m_filePath.c_str(),
                    n < 0 ? std::strerror(errno) : "unexpected end");
                m_fileOffset = m_fileSize;
                break;
            }
            got += std::size_t(n);
            m_fileOffset += n;
        }
        m_blockHasSound = got > 0;
        m_blockEndsFile = m_fileOffset >= m_fileSize; // a short last block stays padded with silence
    }

    void blockPlayed()
    {
        m_pending = false;
        if (m_blockEndsFile && m_file >= 0)
            finishFile();
    }

    void writeBlock()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ssize_t n = write(m_fifo, m_block.data(), kBlockBytes);
            if (n == static_cast<ssize_t>(kBlockBytes)) {
                blockPlayed();
                return;
            }
            if (n >= 0) {
                // Cannot happen for a write no larger than PIPE_BUF; say so rather than go on silently.
                logLine("short write of %zd bytes; block counted as played", n);
                blockPlayed();
                return;
            }
            if (errno == EINTR) {
                --attempt;
                continue;
            }
            if (errno == EAGAIN) {
                if (attempt == 0) {
                    pollfd pfd { m_fifo, POLLOUT, 0 };
                    poll(&pfd, 1, kWriteGraceMs);
                    continue;
                }
                if (m_blockHasSound)
                    logLine("FIFO full: dropped a block of %s", m_filePath.empty() ? "sound" : m_filePath.c_str());
                blockPlayed();
                return;
            }
            // EPIPE and the like: the reader went away. Keep the block for the next reader.
            closeFifo(std::strerror(errno));
            return;
        }
    }

    std::string m_fifoPath;
    std::string m_spoolDir;
    int m_fifo = -1;
    int m_lastOpenErrno = 0;
    int m_file = -1;
    std::string m_filePath;
    off_t m_fileSize = 0;
    off_t m_fileOffset = 0;
    std::array<char, kBlockBytes> m_block {};
    bool m_pending = false;
    bool m_blockHasSound = false;
    bool m_blockEndsFile = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIFO SPOOL_DIR\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    Feeder feeder(argv[1], argv[2]);
    logLine("started: %s <- %s", argv[1], argv[2]);

    std::int64_t next = monotonicNs();
    for (;;) {
        feeder.tick();
        next += kPeriodNs;
        const std::int64_t now = monotonicNs();
        if (now - next > kMaxLagNs) {
            logLine("%lld ms behind the schedule; restarting it", static_cast<long long>((now - next) / 1'000'000));
            next = now;
        }
        sleepUntil(next);
    }
}
