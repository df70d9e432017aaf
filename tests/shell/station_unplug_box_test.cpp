// The built ZEV100RS against a box that goes away just as the station reopens it.
#include "StationProgram.h"
#include "platform/PulseConnection.h"
#include "support/VirtualBox.h"

#include <QFile>
#include <QFileInfo>

#include <pulse/pulseaudio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

using namespace shelltest;

namespace {

using Clock = std::chrono::steady_clock;

// Follows recsys.log as it grows, noting when each line was first seen.
class LogTail {
public:
    struct Line {
        QString message;
        Clock::time_point seen;
    };

    explicit LogTail(QString path)
        : m_path(std::move(path))
    {
    }

    void poll()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || file.size() <= m_offset || !file.seek(m_offset))
            return;
        const QByteArray added = file.readAll();
        m_offset += added.size();
        m_partial += added;
        const Clock::time_point now = Clock::now();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            QString line = QString::fromUtf8(m_partial.left(end)).trimmed();
            m_partial.remove(0, end + 1);
            const qsizetype cut = line.indexOf(QStringLiteral(" : "));
            if (cut >= 0)
                m_lines.push_back({ line.mid(cut + 3), now });
        }
    }

    // The index of the first line at or after from with this message, polling the file every
    // millisecond until limit; nullopt when none came.
    std::optional<std::size_t> waitFor(const QString& message, std::size_t from, std::chrono::milliseconds limit)
    {
        const Clock::time_point deadline = Clock::now() + limit;
        for (;;) {
            poll();
            for (std::size_t i = from; i < m_lines.size(); ++i) {
                if (m_lines[i].message == message)
                    return i;
            }
            if (Clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(1ms);
        }
    }

    const std::vector<Line>& lines() const { return m_lines; }

private:
    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_partial;
    std::vector<Line> m_lines;
};

// The box's two modules, for an unplug that takes a millisecond rather than a script's run.
struct BoxModules {
    std::uint32_t source = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
};

std::optional<BoxModules> boxModules()
{
    const ToolResult listed
        = runTool("pactl", { "list", "short", "modules" }, QProcessEnvironment::systemEnvironment());
    if (listed.exitCode != 0)
        return std::nullopt;
    BoxModules modules;
    for (const QString& line : listed.output.split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() < 3)
            continue;
        if (fields[2].contains("source_name=usb_box_in"))
            modules.source = fields[0].toUInt();
        else if (fields[2].contains("sink_name=usb_box_out"))
            modules.sink = fields[0].toUInt();
    }
    if (modules.source == PA_INVALID_INDEX || modules.sink == PA_INVALID_INDEX)
        return std::nullopt;
    return modules;
}

bool unloadModule(std::uint32_t index)
{
    platform::PulseConnection& connection = platform::PulseConnection::instance();
    platform::PulseConnection::Lock lock(connection);
    pa_context* context = connection.readyContext();
    if (!context)
        return false;
    int success = 0;
    pa_operation* operation = pa_context_unload_module(
        context, index,
        [](pa_context*, int result, void* userdata) {
            *static_cast<int*>(userdata) = result;
            platform::PulseConnection::instance().signal();
        },
        &success);
    return connection.finish(operation, platform::PulseConnection::kTimeoutMs) && success != 0;
}

// The input first: that is what the station captures from.
bool fastUnplug(const BoxModules& modules)
{
    return unloadModule(modules.source) && unloadModule(modules.sink);
}

struct Band {
    int fromMs;
    int toMs;
    int tries;
};

class StationUnplugTest : public StationProgramTest, public ::testing::WithParamInterface<Band> {
protected:
    void SetUp() override
    {
        StationProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        // Long enough for the replug script to finish between two attempts.
        m_env.insert("ZEV100RS_RECONNECT_PERIOD_MS", "1000");
        m_env.insert("ZEV100RS_HEARTBEAT_PERIOD_MS", "100");
        // A one-second stop delay keeps each call short.
        ASSERT_TRUE(m_folder.makeDatabase());
        ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nRecStopDelaySec = 1"));
        m_call = testsupport::speechSamples("One short call.");
        ASSERT_FALSE(m_call.empty());
        const std::vector<std::int16_t> silence = testsupport::silenceSamples(2500);
        m_call.insert(m_call.end(), silence.begin(), silence.end());
        // Connected to the server before the first timed unplug.
        platform::PulseConnection::Lock lock(platform::PulseConnection::instance());
        ASSERT_NE(platform::PulseConnection::instance().readyContext(), nullptr);
    }

    void TearDown() override
    {
        StationProgramTest::TearDown();
        testsupport::vboxReplug();
    }

    // After the last "Connected !" at or after from, no disconnect for settle: the heartbeat
    // saw buffers all that time. Returns when the box was seen capturing, or nullopt.
    std::optional<Clock::time_point> waitUntilCapturing(
        LogTail& log, std::size_t from, std::chrono::milliseconds limit, std::chrono::milliseconds settle)
    {
        const Clock::time_point deadline = Clock::now() + limit;
        for (;;) {
            log.poll();
            const auto& lines = log.lines();
            std::optional<std::size_t> connected;
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (lines[i].message == "Connected !")
                    connected = i;
                else if (lines[i].message == "MAIN_MSG: SYSTEM ZEV Disconnect")
                    connected.reset();
            }
            if (connected && Clock::now() - lines[*connected].seen >= settle)
                return lines[*connected].seen;
            if (Clock::now() > deadline || m_station.state() != QProcess::Running)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

    bool callIsStored(long long rowsBefore)
    {
        if (!testsupport::vboxPlay(m_call, false))
            return false;
        return pumpUntil([&] { return m_folder.sqlNumber("SELECT count(*) FROM RecordData") == rowsBefore + 1; }, 60s);
    }

    std::vector<std::int16_t> m_call;
};

// Each try: the box goes, the station starts reconnecting, the box comes back, and just as
// the station's next attempt begins the box goes again and is back at once. Whatever point
// of the opening that lands on, the station must end up capturing.
TEST_P(StationUnplugTest, UnpluggedJustAsItReconnectsItEndsUpCapturing)
{
    const Band band = GetParam();
    startStation();
    LogTail log(m_folder.filePath("recsys.log"));
    log.poll();
    long long rows = m_folder.sqlNumber("SELECT count(*) FROM RecordData");
    ASSERT_EQ(rows, 0);
    int redone = 0;

    for (int attempt = 0; attempt < band.tries; ++attempt) {
        const int delayMs = band.fromMs + (band.toMs - band.fromMs) * attempt / std::max(1, band.tries - 1);
        SCOPED_TRACE(
            QStringLiteral("try %1, unplugged %2 ms after the attempt began").arg(attempt).arg(delayMs).toStdString());

        // The box goes; once an attempt has failed without it, it comes back before the next.
        std::optional<BoxModules> modules = boxModules();
        ASSERT_TRUE(modules);
        log.poll();
        std::size_t mark = log.lines().size();
        ASSERT_TRUE(fastUnplug(*modules));
        const std::optional<std::size_t> noticed = log.waitFor("MAIN_MSG: Start Reconnect...", mark, 20s);
        ASSERT_TRUE(noticed) << "the lost box went unnoticed";
        const std::optional<std::size_t> failed = log.waitFor("Reconnect...", *noticed + 1, 20s);
        ASSERT_TRUE(failed) << "no reconnect attempt";
        ASSERT_TRUE(testsupport::vboxReplug());
        modules = boxModules();
        ASSERT_TRUE(modules);
        log.poll();
        mark = log.lines().size();
        if (log.waitFor("Connected !", *failed, 0ms)) {
            // The replug outlasted a period and that attempt already found the box: again.
            ASSERT_LT(++redone, 10) << "the box cannot be replugged within a reconnect period";
            --attempt;
            continue;
        }
        const std::optional<std::size_t> attemptLine = log.waitFor("Reconnect...", mark, 20s);
        ASSERT_TRUE(attemptLine) << "no reconnect attempt with the box present";
        const Clock::time_point began = log.lines()[*attemptLine].seen;
        std::this_thread::sleep_until(began + std::chrono::milliseconds(delayMs));
        const auto unplugged = Clock::now();
        ASSERT_TRUE(fastUnplug(*modules));
        ASSERT_TRUE(testsupport::vboxReplug());
        const Clock::time_point present = Clock::now();
        std::printf("try %d: unplug %lld ms after the attempt's line, box back %lld ms later\n", attempt,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(unplugged - began).count()),
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(present - unplugged).count()));

        // A dead stream is noticed within the heartbeat's first-beat limit (1.5 s) and reopened.
        const std::optional<Clock::time_point> capturing = waitUntilCapturing(log, *attemptLine, 20s, 2500ms);
        ASSERT_TRUE(capturing) << "the station did not settle into capturing; log:\n"
                               << m_folder.logMessages().mid(int(*attemptLine)).join('\n').toStdString();
        const auto sincePresent = std::chrono::duration_cast<std::chrono::milliseconds>(*capturing - present).count();
        std::printf("try %d: connected for good %lld ms after the box was back\n", attempt,
            static_cast<long long>(sincePresent));
        EXPECT_LE(sincePresent, 4000) << "slow to capture again";

        ASSERT_TRUE(callIsStored(rows)) << "a call after the replug was not stored";
        ++rows;
    }
    // The last call may still be converting: its wave and the growing MP3 are both on disk.
    const auto settled = [&] {
        const QStringList files = m_folder.recordingFiles();
        return files.size() == rows && std::all_of(files.begin(), files.end(), [&](const QString& file) {
            return QFileInfo(m_folder.filePath(file)).size() > 1000;
        });
    };
    pumpUntil(settled, 60s);
    const QStringList files = m_folder.recordingFiles();
    EXPECT_EQ(files.size(), rows);
    for (const QString& file : files)
        EXPECT_GT(QFileInfo(m_folder.filePath(file)).size(), 1000) << file.toStdString();
    EXPECT_EQ(m_station.state(), QProcess::Running);
}

// Spread over 0-100 ms, in three runs of the program so each stays well inside a test's time.
INSTANTIATE_TEST_SUITE_P(Delays, StationUnplugTest,
    ::testing::Values(Band { 0, 30, 7 }, Band { 35, 65, 7 }, Band { 70, 100, 7 }),
    [](const ::testing::TestParamInfo<Band>& param) {
        return "From" + std::to_string(param.param.fromMs) + "To" + std::to_string(param.param.toMs) + "Ms";
    });

} // namespace
