#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Records what a sink of the virtual box's server plays, through its monitor source,
// as s16 samples at the asked rate and channel count (the server converts).
class SinkMonitor {
public:
    static const char* const kBoxSink; // the box's output, "USB Audio Device"
    static const char* const kDefaultSink; // the desktop's speakers

    SinkMonitor(const QString& sink, int rate, int channels);
    ~SinkMonitor();
    SinkMonitor(const SinkMonitor&) = delete;
    SinkMonitor& operator=(const SinkMonitor&) = delete;

    // Starts recording; true once samples flow.
    bool start();
    // The samples so far (interleaved).
    std::vector<std::int16_t> samples() const;
    // What the sink plays reaches its monitor a little later, more so on a loaded machine, so
    // whether a sound stopped is judged in the monitor's own time. Waits until the samples end
    // in `quiet` of silence (none louder than threshold) and returns how many there were then;
    // nullopt when that did not come within the limit.
    std::optional<std::size_t> waitForSilence(std::chrono::milliseconds quiet, int threshold = 64,
        std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Waits until the monitor has heard `span` more than `count` samples; false after the limit.
    bool waitForMore(std::size_t count, std::chrono::milliseconds span,
        std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    void stop();

private:
    QString m_sink;
    int m_rate;
    int m_channels;
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Where needle occurs in haystack with the best normalised correlation, and that
// correlation (1 = identical shape); searches every offset.
struct Match {
    std::size_t offset = 0;
    double correlation = 0;
};
Match bestMatch(const std::vector<std::int16_t>& haystack, const std::vector<std::int16_t>& needle);

// Samples whose magnitude exceeds the threshold.
std::size_t loudSamples(const std::vector<std::int16_t>& samples, int threshold = 64);

} // namespace testsupport
