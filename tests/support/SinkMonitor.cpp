/*
 * Records what a sound server sink plays and searches the recording. A parec process writes the
 * sink's monitor as raw 16-bit samples to a file, and each query reads that file again from the
 * start, so a growing recording can be polled while sound is playing. The waiting methods build on
 * this through waitUntil. Positions and lengths count single samples across all channels, not
 * frames. The free functions work on any sample vectors, recorded or not.
 */
#include "support/SinkMonitor.h"

#include "support/FakeWaveInput.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace testsupport {

const char* const SinkMonitor::kBoxSink = "usb_box_out";
const char* const SinkMonitor::kDefaultSink = "station_speakers";

SinkMonitor::SinkMonitor(const QString& sink, int rate, int channels)
    : m_sink(sink)
    , m_rate(rate)
    , m_channels(channels)
{
}

SinkMonitor::~SinkMonitor()
{
    stop();
}

// Success means that data has reached the file, not just that the process runs, so sound played
// after this returns true falls within a running recording.
bool SinkMonitor::start()
{
    const QString file = m_dir.filePath("monitor.raw");
    m_process.setStandardOutputFile(file);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start("parec",
        { "-d", m_sink + ".monitor", "--raw", "--format=s16le", QString("--rate=%1").arg(m_rate),
            QString("--channels=%1").arg(m_channels), "--latency-msec=20" });
    if (!m_process.waitForStarted(10000))
        return false;
    // A null sink's monitor delivers silence while nothing plays: data flows at once.
    return waitUntil([&] { return QFileInfo(file).size() > 0; });
}

std::vector<std::int16_t> SinkMonitor::samples() const
{
    QFile file(m_dir.filePath("monitor.raw"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Half a sample at the end is dropped, as the file may be read in the middle of a write: 5
    // bytes give 2 samples.
    std::vector<std::int16_t> out(std::size_t(bytes.size()) / 2);
    std::memcpy(out.data(), bytes.constData(), out.size() * 2);
    return out;
}

std::optional<std::size_t> SinkMonitor::waitForSilence(
    std::chrono::milliseconds quiet, int threshold, std::chrono::milliseconds limit) const
{
    // 500 ms at 48000 Hz with 2 channels gives 500 * 48000 * 2 / 1000 = 48000 samples.
    const std::size_t span = std::size_t(quiet.count()) * std::size_t(m_rate) * std::size_t(m_channels) / 1000;
    std::optional<std::size_t> at;
    waitUntil(
        [&] {
            const std::vector<std::int16_t> heard = samples();
            // The length check must come first: without it the start of the tail would lie before
            // the recording's first sample.
            if (heard.size() < span
                || loudSamples(std::vector<std::int16_t>(heard.end() - std::ptrdiff_t(span), heard.end()), threshold)
                    > 0)
                return false;
            // The position is the end of the quiet stretch, usable as the starting count for
            // waitForMore(). It stays empty when the limit passes first.
            at = heard.size();
            return true;
        },
        limit);
    return at;
}

bool SinkMonitor::waitForMore(std::size_t count, std::chrono::milliseconds span, std::chrono::milliseconds limit) const
{
    const std::size_t more = std::size_t(span.count()) * std::size_t(m_rate) * std::size_t(m_channels) / 1000;
    return waitUntil([&] { return samples().size() >= count + more; }, limit);
}

void SinkMonitor::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Slides the needle over the haystack and scores each offset by normalised correlation, so
// loudness doesn't matter. Needle {100, -100} in {0, 50, -50} scores about -0.71 at offset 0 and
// 5000 + 5000 over sqrt(20000 * 5000), exactly 1, at offset 1. An empty or too long needle gives
// the default Match.
Match bestMatch(const std::vector<std::int16_t>& haystack, const std::vector<std::int16_t>& needle)
{
    Match best;
    if (needle.empty() || haystack.size() < needle.size())
        return best;
    double needleEnergy = 0;
    for (std::int16_t s : needle)
        needleEnergy += double(s) * s;
    // Running energy of the haystack window.
    double windowEnergy = 0;
    for (std::size_t i = 0; i < needle.size(); ++i)
        windowEnergy += double(haystack[i]) * haystack[i];
    for (std::size_t offset = 0; offset + needle.size() <= haystack.size(); ++offset) {
        if (offset > 0) {
            const double out = haystack[offset - 1];
            const double in = haystack[offset + needle.size() - 1];
            // Moves the window one sample on without summing it again. Squares of samples are
            // whole numbers, which a double adds exactly up to 2^53, so silence comes back to
            // exactly 0 and is skipped below.
            windowEnergy += in * in - out * out;
        }
        if (windowEnergy <= 0 || needleEnergy <= 0)
            continue;
        double dot = 0;
        const std::int16_t* h = haystack.data() + offset;
        for (std::size_t i = 0; i < needle.size(); ++i)
            dot += double(h[i]) * needle[i];
        const double c = dot / std::sqrt(needleEnergy * std::max(windowEnergy, 1.0));
        // Strictly greater, so the earliest of equally good offsets wins.
        if (c > best.correlation)
            best = { offset, c };
    }
    return best;
}

std::size_t loudSamples(const std::vector<std::int16_t>& samples, int threshold)
{
    std::size_t n = 0;
    // Widened to int first, so -32768 has a valid absolute value. A sample exactly at the
    // threshold counts as quiet.
    for (std::int16_t s : samples)
        n += std::abs(int(s)) > threshold ? 1 : 0;
    return n;
}

} // namespace testsupport
