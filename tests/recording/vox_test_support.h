#pragma once

#include "platform/Clock.h"
#include "recorder/common/EventLog.h"
#include "recorder/recording/VoxRecorder.h"
#include "support/FakeWaveInput.h"
#include "support/MessageBoxRecorder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// Event codes as their numbers in test failures.
inline std::ostream& operator<<(std::ostream& out, RecorderEvent event)
{
    return out << static_cast<int>(event);
}

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace voxtest {

using Samples = std::vector<std::int16_t>;
constexpr int kBufferSamples = 1600;
constexpr int kBufferBytes = 3200;

// 2026-12-15 10:10:10 UTC.
constexpr std::int64_t kTestTime = 1797329410;

class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(std::int64_t now = kTestTime)
        : m_now(now)
    {
    }
    std::int64_t now() const override
    {
        ++m_reads;
        return m_now.load();
    }
    void set(std::int64_t now) { m_now = now; }
    int reads() const { return m_reads.load(); }

private:
    std::atomic<std::int64_t> m_now;
    mutable std::atomic<int> m_reads { 0 };
};

// One buffer whose mean absolute sample is exactly `level` (alternating sign); `tag`
// (0 < tag <= level) moves magnitude between the first two samples, so buffers of
// equal level differ on disk.
inline Samples bufferAt(int level, int tag = 0)
{
    Samples samples(kBufferSamples);
    for (int i = 0; i < kBufferSamples; ++i)
        samples[i] = static_cast<std::int16_t>(i % 2 ? -level : level);
    if (tag > 0 && tag <= level && level + tag <= 32767) {
        samples[0] = static_cast<std::int16_t>(level + tag);
        samples[1] = static_cast<std::int16_t>(-(level - tag));
    }
    return samples;
}

inline void appendSamples(Samples& to, const Samples& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline QByteArray le32(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The 46-byte header of a recording holding dataBytes of 16 kHz mono 16-bit audio.
inline QByteArray expectedHeader(std::uint32_t dataBytes)
{
    QByteArray header = "RIFF" + le32(38 + dataBytes) + "WAVE";
    header += "fmt " + le32(18);
    header += QByteArray::fromHex("0100"
                                  "0100"
                                  "803e0000"
                                  "007d0000"
                                  "0200"
                                  "1000"
                                  "0000");
    header += "data" + le32(dataBytes);
    return header;
}

// The whole file must be exactly this header and these samples.
inline void expectWaveFile(const QString& path, const Samples& samples)
{
    SCOPED_TRACE(path.toStdString());
    const QByteArray bytes = readAll(path);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    ASSERT_EQ(bytes.size(), 46 + qsizetype(dataBytes));
    EXPECT_EQ(bytes.left(46).toHex(), expectedHeader(dataBytes).toHex());
    const QByteArray data(reinterpret_cast<const char*>(samples.data()), qsizetype(dataBytes));
    EXPECT_TRUE(bytes.mid(46) == data) << "the samples differ from what was fed";
}

struct Event {
    RecorderEvent code;
    std::thread::id thread;
};

// Collects the recorder's events, with the thread each came on.
class EventRecorder {
public:
    int operator()(RecorderEvent code)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ code, std::this_thread::get_id() });
        return 0;
    }
    std::vector<RecorderEvent> codes(bool withLevel = false) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<RecorderEvent> result;
        for (const auto& e : m_events)
            if (withLevel || e.code != REC_EVENT_LEVEL)
                result.push_back(e.code);
        return result;
    }
    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    int count(RecorderEvent code) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto& e : m_events)
            n += e.code == code;
        return n;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Sets TZ for the scope, so local dates are known.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            m_had = true;
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// A recorder on the fake layer with a manual clock, its events, a log file and a
// message-box recorder, all in a temporary folder.
class VoxFixture : public ::testing::Test {
protected:
    VoxFixture()
        : m_zone("UTC0")
        , recorder(input, clock)
    {
        recorder.sink = [this](RecorderEvent code) { return events(code); };
        SetLogPath(dir.filePath("recsys.log"));
        folder = dir.filePath("RecData");
    }
    ~VoxFixture() override { SetLogPath({}); }

    // Opens the device and starts the capture; returns the fake stream.
    std::shared_ptr<testsupport::FakeWaveStream> listen(int stopDelaySeconds = 1, int level = 500)
    {
        EXPECT_EQ(recorder.OpenDevice(), OpenResult::Opened);
        recorder.StartCapture(folder, stopDelaySeconds, level);
        auto stream = input.stream();
        EXPECT_TRUE(stream && stream->isStarted());
        return stream;
    }

    // Feeds one buffer and waits until the recorder has handled it.
    void feed(const Samples& samples)
    {
        auto stream = input.stream();
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->feed(samples)) << "no buffer came back to the device";
    }
    void feedLevel(int level, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            feed(bufferAt(level));
    }

    QStringList logLines() const
    {
        QStringList lines = QString::fromUtf8(readAll(dir.filePath("recsys.log"))).split("\r\n");
        lines.removeAll(QString());
        return lines;
    }

    QString dayFolder(const char* day = "20261215") const { return folder + "/" + day; }

    QTemporaryDir dir;
    ScopedTimeZone m_zone;
    testsupport::ScopedMessageBoxRecorder boxes;
    testsupport::FakeWaveInput input;
    ManualClock clock;
    EventRecorder events;
    QString folder;
    CVoxRecorder recorder;
};

} // namespace voxtest
