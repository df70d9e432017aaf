#include "recorder/announce/CWaveMCI.h"

#include "recorder/common/EventLog.h"
#include "support/MessageBoxRecorder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A media player in memory: what was asked of it, and results to answer with.
struct Script {
    std::uint32_t baseResult = 0;
    std::uint32_t openResult = 0;
    std::uint32_t playResult = 0;
    std::uint32_t pauseResult = 0;
    QStringList calls;
    std::uint32_t nextId = 7;
};

class FakeElement final : public platform::MediaElement {
public:
    FakeElement(Script& script, std::uint32_t id)
        : m_script(script)
        , m_id(id)
    {
    }
    std::uint32_t id() const override { return m_id; }
    std::uint32_t play(std::int64_t fromMs, QObject*) override
    {
        m_script.calls << QString("play %1 from %2").arg(m_id).arg(fromMs);
        return m_script.playResult;
    }
    std::uint32_t pause() override
    {
        m_script.calls << QString("pause %1").arg(m_id);
        return m_script.pauseResult;
    }
    std::uint32_t resume() override
    {
        m_script.calls << QString("resume %1").arg(m_id);
        return 0;
    }
    std::uint32_t close() override
    {
        m_script.calls << QString("close %1").arg(m_id);
        return 0;
    }
    std::int64_t lengthMs() const override { return 59900; }

private:
    Script& m_script;
    std::uint32_t m_id;
};

class FakePlayer final : public platform::MediaPlayer {
public:
    explicit FakePlayer(Script& script)
        : m_script(script)
    {
    }
    std::uint32_t openBaseDevice() override { return m_script.baseResult; }
    std::uint32_t open(const QString& path, std::unique_ptr<platform::MediaElement>* element) override
    {
        m_script.calls << "open " + path;
        if (m_script.openResult != 0)
            return m_script.openResult;
        *element = std::make_unique<FakeElement>(m_script, m_script.nextId++);
        return 0;
    }

private:
    Script& m_script;
};

class WaveMci : public ::testing::Test {
protected:
    void SetUp() override { SetLogPath(m_dir.filePath("recsys.log")); }
    void TearDown() override { SetLogPath(QString()); }

    QStringList logged()
    {
        QFile log(m_dir.filePath("recsys.log"));
        QStringList result;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
                result << line.mid(line.indexOf("Play Error")).trimmed();
        }
        return result;
    }

    QTemporaryDir m_dir;
    testsupport::ScopedMessageBoxRecorder boxes;
    Script script;
    FakePlayer player { script };
};

} // namespace

TEST_F(WaveMci, PlayClosesTheEarlierFileAndTracksPauseAndActivity)
{
    CWaveMCI mci(player);
    EXPECT_EQ(mci.baseDeviceId(), CWaveMCI::kNoBaseDevice);
    EXPECT_EQ(mci.TogglePause(), 0u);
    EXPECT_FALSE(mci.isPaused());
    EXPECT_EQ(mci.LengthMs(), 0);
    EXPECT_EQ(mci.OpenBaseDevice(), 0u);
    EXPECT_EQ(mci.baseDeviceId(), 1u);

    EXPECT_EQ(mci.Play(nullptr, "a.wav", 0), 0u);
    EXPECT_TRUE(mci.isActive());
    EXPECT_EQ(mci.LengthMs(), 59900);
    EXPECT_EQ(mci.TogglePause(), 0u);
    EXPECT_TRUE(mci.isPaused());
    EXPECT_EQ(mci.Play(nullptr, "b.mp3", 30000), 0u);
    EXPECT_FALSE(mci.isPaused());
    EXPECT_EQ(mci.elementDeviceId(), 8u);
    EXPECT_EQ(mci.Close(), 0u);
    EXPECT_FALSE(mci.isActive());
    EXPECT_EQ(mci.elementDeviceId(), 0u);
    EXPECT_EQ(script.calls,
        (QStringList {
            "open a.wav", "play 7 from 0", "pause 7", "close 7", "open b.mp3", "play 8 from 30000", "close 8" }));
    EXPECT_TRUE(boxes->texts().isEmpty());
}

TEST_F(WaveMci, ErrorsBeepLogAndShowTheirText)
{
    struct Case {
        const char* name;
        std::uint32_t openResult;
        std::uint32_t playResult;
        QString logLine;
        bool box;
    };
    const Case cases[] = {
        { "missing file", platform::kMediaFileNotFound, 0,
            "Play Error:[1], " + platform::mediaErrorText(platform::kMediaFileNotFound), true },
        { "play refused", 0, platform::kMediaNoServer,
            "Play Error:[1], " + platform::mediaErrorText(platform::kMediaNoServer), true },
        { "a code without text", 4242, 0, "Play Error:[1] Unknown Error", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedMessageBoxRecorder caseBoxes;
        QFile::remove(m_dir.filePath("recsys.log"));
        script.openResult = c.openResult;
        script.playResult = c.playResult;
        CWaveMCI mci(player);
        mci.OpenBaseDevice();
        const std::uint32_t result = mci.Play(nullptr, "call.wav", 0);
        EXPECT_EQ(result, c.openResult ? c.openResult : c.playResult);
        EXPECT_EQ(logged(), QStringList { c.logLine });
        EXPECT_EQ(caseBoxes->texts(), c.box ? QStringList { c.logLine } : QStringList {});
        // A failed open leaves the player active (the bar shows playing); a failed play is closed.
        EXPECT_TRUE(mci.isActive() == (c.openResult != 0));
        EXPECT_EQ(mci.elementDeviceId(), 0u);
    }
}

TEST_F(WaveMci, AFailedBaseOpenIsReportedWithNumberZero)
{
    script.baseResult = platform::kMediaNoServer;
    CWaveMCI mci(player);
    EXPECT_EQ(mci.OpenBaseDevice(), platform::kMediaNoServer);
    EXPECT_EQ(mci.baseDeviceId(), 0u);
    EXPECT_EQ(logged(), QStringList { "Play Error:[0], " + platform::mediaErrorText(platform::kMediaNoServer) });
}

TEST_F(WaveMci, AFailedBaseOpenAtStartIsOnlyLoggedAndLaterErrorsCarryItsNumber)
{
    script.baseResult = platform::kMediaNoServer;
    script.openResult = platform::kMediaNoServer;
    CWaveMCI mci(player);
    EXPECT_EQ(mci.OpenBaseDevice(CWaveMCI::Report::LogOnly), platform::kMediaNoServer);
    EXPECT_TRUE(boxes->texts().isEmpty());
    mci.Play(nullptr, "call.wav", 0);
    const QString line = "Play Error:[0], " + platform::mediaErrorText(platform::kMediaNoServer);
    EXPECT_EQ(logged(), (QStringList { line, line }));
    EXPECT_EQ(boxes->texts(), QStringList { line });
}
