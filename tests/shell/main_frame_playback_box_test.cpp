// Listening through the main window with the real player on the private audio server: a
// double-clicked recording reaches the operator's speakers (the default sink) and never
// the line, pause and resume, a seek, the end of play, and the slider's range.
#include "recorder/shell/MainFrame.h"

#include "support/MessageBoxRecorder.h"
#include "support/SinkMonitor.h"
#include "support/SliderHandle.h"
#include "support/StationFolder.h"
#include "support/TestSounds.h"
#include "support/VirtualBox.h"
#include "support/WaveBytes.h"

#include "recorder/station/Station.h"
#include "recorder/views/CButtonST.h"
#include "recorder/views/CFormPlayback.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/CTransparentStatic2.h"
#include "recorder/views/PlaybackController.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace shelltest;
using testsupport::SinkMonitor;

namespace {

// Recordings are band-limited noise (testsupport::bandLimitedNoise), so a slice heard
// tells where in the recording the play stood. The speakers run at 48 kHz stereo: what
// comes back has been converted twice, correlated but not identical.
constexpr int kRate = 16000;

std::vector<std::int16_t> since(const SinkMonitor& monitor, std::size_t mark)
{
    std::vector<std::int16_t> all = monitor.samples();
    all.erase(all.begin(), all.begin() + std::ptrdiff_t(std::min(mark, all.size())));
    return all;
}

// How well the slice of the recording at the given second is found in what was heard.
double heardAt(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& sound, double second)
{
    return testsupport::bestMatch(heard, testsupport::slice(sound, second, 0.1, kRate)).correlation;
}

struct StoredRecording {
    int id;
    const char* file;
    double seconds;
    std::uint32_t seed;
};

// Three recordings of the same day; the list shows the newest first.
constexpr StoredRecording kWav { 1, "RecData/20240101/20240101_100001_ID1.wav", 60.0, 11 };
constexpr StoredRecording kMp3 { 2, "RecData/20240101/20240101_100002_ID2.mp3", 60.0, 22 };
constexpr StoredRecording kShortWav { 3, "RecData/20240101/20240101_100003_ID3.wav", 59.9, 33 };

} // namespace

class MainFramePlaybackBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        ASSERT_TRUE(testsupport::vboxReplug());
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_folder.makeDatabase());
        ASSERT_TRUE(m_folder.sql("DELETE FROM RecordData"));
        ASSERT_TRUE(QDir(m_folder.path()).mkpath("RecData/20240101"));
        for (const StoredRecording& r : { kWav, kMp3, kShortWav }) {
            const QString path = m_folder.filePath(r.file);
            const std::vector<std::int16_t> sound
                = testsupport::bandLimitedNoise(std::size_t(r.seconds * kRate), r.seed);
            if (path.endsWith(".mp3")) {
                const QString wav = m_folder.filePath("source.wav");
                ASSERT_TRUE(testsupport::writeWave(wav, sound, kRate, testsupport::WaveHeaderForm::Station));
                ASSERT_EQ(QProcess::execute("lame", { "--quiet", "-b", "64", wav, path }), 0) << "lame encodes";
                QFile::remove(wav);
            } else {
                ASSERT_TRUE(testsupport::writeWave(path, sound, kRate, testsupport::WaveHeaderForm::Station));
            }
            m_sounds[r.id] = sound;
            ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO RecordData (nID, strStartTime, nTimeLength, strFile, "
                                                    "strMemo, nMark) VALUES (%1, '2024-01-01 10:00:0%1', %2, '%3', "
                                                    "'', 0)")
                                         .arg(r.id)
                                         .arg(qRound(r.seconds))
                                         .arg(QString::fromLatin1(r.file))));
        }
        ASSERT_TRUE(m_speakers.start());
        ASSERT_TRUE(m_line.start());

        StationSettings settings;
        settings.programFolder = m_folder.path();
        settings.reconnectPeriod = 300ms;
        settings.totalsDelay = 100ms;
        MainFrameSettings window;
        window.pipeName = QStringLiteral("\\\\.\\Pipe\\PlaybackBoxTest%1").arg(QCoreApplication::applicationPid());
        m_station = std::make_unique<Station>(settings);
        m_frame = std::make_unique<CMainFrame>(*m_station, window);
        ASSERT_TRUE(m_frame->Create());
        m_frame->show();
        m_list = m_frame->findChild<CRFMainView*>("mainView")->livePage()->findChild<QTableView*>("recordList");
        ASSERT_NE(m_list, nullptr);
        ASSERT_EQ(m_list->model()->rowCount(), 3);
    }

    void TearDown() override
    {
        m_frame.reset();
        m_station.reset();
        EXPECT_EQ(testsupport::loudSamples(m_line.samples()), 0u) << "a recording was played into the line";
    }

    void doubleClick(int id)
    {
        for (int row = 0; row < m_list->model()->rowCount(); ++row) {
            if (cellText(m_list, row, 0) != QString::number(id))
                continue;
            const QRect cell = m_list->visualRect(m_list->model()->index(row, 1));
            QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, cell.center());
            return;
        }
        ADD_FAILURE() << "record " << id << " is not listed";
    }

    template <typename T> T* bar(const char* name) const
    {
        return m_frame->findChild<CFormPlayback*>("playbackBar")->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* name) { QTest::mouseClick(bar<CButtonST>(name), Qt::LeftButton); }
    QString shownPosition() const { return bar<CTransparentStatic2>("1051")->text(); }
    views::PlaybackController& playback() const
    {
        return m_frame->findChild<CFormPlayback*>("playbackBar")->controller();
    }
    bool waitPosition(int seconds, std::chrono::milliseconds limit = 10s)
    {
        return pumpUntil([&] { return playback().positionSeconds() >= seconds; }, limit);
    }

    // Drags the slider's thumb to a second and lets it go, as the operator does.
    void seekTo(int second)
    {
        auto* slider = bar<CMySliderControl>("1050");
        const QPoint handle = testsupport::sliderHandleCentre(slider);
        QTest::mousePress(slider, Qt::LeftButton, {}, handle);
        // Where the drag would have brought it.
        slider->setSliderPosition(second);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, handle);
    }

    StationFolder m_folder;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    SinkMonitor m_speakers { SinkMonitor::kDefaultSink, kRate, 1 };
    SinkMonitor m_line { SinkMonitor::kBoxSink, kRate, 1 };
    std::map<int, std::vector<std::int16_t>> m_sounds;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<CMainFrame> m_frame;
    QTableView* m_list = nullptr;
};

TEST_F(MainFramePlaybackBoxTest, DoubleClickPlaysWavAndMp3OnTheSpeakersWithTheRangeOfTheFile)
{
    struct Case {
        StoredRecording recording;
        int sliderEnd; // the opened file's whole seconds
        const char* shownLength; // the stored length
    };
    const Case cases[] = {
        { kWav, 60, "01:00" },
        { kMp3, 60, "01:00" },
        { kShortWav, 59, "01:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording.file);
        const std::vector<std::int16_t>& sound = m_sounds[c.recording.id];
        const std::size_t mark = m_speakers.samples().size();
        doubleClick(c.recording.id);
        EXPECT_EQ(bar<CTransparentStatic2>("1083")->text(), QString::number(c.recording.id));
        EXPECT_EQ(bar<CMySliderControl>("1050")->maximum(), c.sliderEnd);
        EXPECT_EQ(playback().lengthSeconds(), std::uint32_t(c.sliderEnd));
        EXPECT_EQ(bar<CTransparentStatic2>("1081")->text(), c.shownLength);
        ASSERT_TRUE(waitPosition(2));
        EXPECT_EQ(shownPosition(), "00:02");
        const std::vector<std::int16_t> heard = since(m_speakers, mark);
        // The start, from its first second on, and no other recording.
        EXPECT_GT(heardAt(heard, sound, 0.3), 0.8) << "the recording's start did not reach the speakers";
        EXPECT_GT(heardAt(heard, sound, 1.2), 0.8);
        for (const auto& [id, other] : m_sounds) {
            if (id != c.recording.id) {
                EXPECT_LT(heardAt(heard, other, 1.2), 0.5) << "record " << id << " was heard";
            }
        }
        click("1034");
        EXPECT_EQ(shownPosition(), "00:00");
    }
    EXPECT_TRUE(m_boxes->texts().isEmpty()) << m_boxes->texts().join(" | ").toStdString();
}

// Resumed with the Pause button again, or with Play as an operator first tries: either way
// the sound goes on from where it paused.
TEST_F(MainFramePlaybackBoxTest, PauseStopsTheSoundAndTheCountAndResumeGoesOnFromThere)
{
    const std::vector<std::int16_t>& sound = m_sounds[kWav.id];
    for (const char* resume : { "1049", "1033" }) {
        SCOPED_TRACE(resume);
        doubleClick(kWav.id);
        ASSERT_TRUE(waitPosition(2));

        click("1049");
        const int counted = playback().positionSeconds();
        const QString shown = shownPosition();
        EXPECT_EQ(playback().positionTimerId(), 0);
        // What the server still held plays out, and the monitor hears it a little later: wait
        // until it has heard a tenth of a second of silence, then listen for 1.5 s more.
        std::size_t paused = 0;
        ASSERT_TRUE(pumpUntil([&] {
            const std::vector<std::int16_t> heard = m_speakers.samples();
            if (heard.size() < kRate / 10
                || testsupport::loudSamples(std::vector<std::int16_t>(heard.end() - kRate / 10, heard.end())) > 0)
                return false;
            paused = heard.size();
            return true;
        })) << "the sound did not stop at the pause";
        ASSERT_TRUE(pumpUntil([&] { return m_speakers.samples().size() >= paused + kRate * 3 / 2; }));
        EXPECT_EQ(testsupport::loudSamples(since(m_speakers, paused)), 0u) << "sound went on while paused";
        EXPECT_EQ(playback().positionSeconds(), counted);
        EXPECT_EQ(shownPosition(), shown);

        const std::size_t resumed = m_speakers.samples().size();
        click(resume);
        ASSERT_TRUE(waitPosition(counted + 2));
        EXPECT_EQ(shownPosition(), QStringLiteral("00:%1").arg(counted + 2, 2, 10, QLatin1Char('0')));
        const std::vector<std::int16_t> heard = since(m_speakers, resumed);
        // The play stood somewhere in the second after the count: it goes on from there,
        // not from the start.
        EXPECT_GT(heardAt(heard, sound, counted + 1.2), 0.8) << "the play did not go on after the pause";
        EXPECT_LT(heardAt(heard, sound, 0.5), 0.5) << "the play started over";
        click("1034");
    }
}

TEST_F(MainFramePlaybackBoxTest, SeekToSecondThirtyShowsThirtyOneAndPlaysToTheEndWhichResets)
{
    const std::vector<std::int16_t>& sound = m_sounds[kWav.id];
    doubleClick(kWav.id);
    ASSERT_TRUE(waitPosition(1));

    const std::size_t mark = m_speakers.samples().size();
    seekTo(30);
    EXPECT_EQ(playback().positionSeconds(), 30);
    const auto seeked = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitPosition(31, 3s));
    EXPECT_EQ(shownPosition(), "00:31") << "one tick after the seek";
    // Heard a little later than played: until second 30.3 is in, then half a second more.
    EXPECT_TRUE(pumpUntil([&] { return heardAt(since(m_speakers, mark), sound, 30.3) > 0.8; }))
        << "the play did not go on from second 30";
    const std::size_t heardThere = m_speakers.samples().size();
    ASSERT_TRUE(pumpUntil([&] { return m_speakers.samples().size() >= heardThere + kRate / 2; }));
    const std::vector<std::int16_t> afterSeek = since(m_speakers, mark);
    EXPECT_LT(heardAt(afterSeek, sound, 2.5), 0.5) << "the earlier play went on";

    // The end of play: the count and the slider go back to 0, the position label keeps
    // the last second shown.
    ASSERT_TRUE(pumpUntil([&] { return playback().positionTimerId() == 0; }, 45s)) << "the end never came";
    EXPECT_GE(std::chrono::steady_clock::now() - seeked, 28s) << "the play ended before the recording's end";
    EXPECT_EQ(playback().positionSeconds(), 0);
    EXPECT_EQ(bar<CMySliderControl>("1050")->value(), 0);
    EXPECT_GE(shownPosition(), QStringLiteral("00:58"));
    // The last moments are heard a little after the end.
    EXPECT_TRUE(pumpUntil([&] {
        const std::size_t heardSoFar = m_speakers.samples().size();
        const std::vector<std::int16_t> tail
            = since(m_speakers, heardSoFar - std::min<std::size_t>(heardSoFar, std::size_t { 3 } * kRate));
        return heardAt(tail, sound, 59.8) > 0.8;
    })) << "the recording's last moments were not heard";
    EXPECT_TRUE(m_boxes->texts().isEmpty()) << m_boxes->texts().join(" | ").toStdString();
}

// The sound server goes away in the middle of a play, and the output stream with it: the
// bar stops counting, shows the stopped look and tells the operator, with the number of
// the device opened at start.
TEST_F(MainFramePlaybackBoxTest, ALostOutputStreamStopsTheBarAndSaysSo)
{
    doubleClick(kWav.id);
    ASSERT_TRUE(waitPosition(1));
    ASSERT_TRUE(testsupport::vboxRestart());

    ASSERT_TRUE(pumpUntil([&] { return playback().positionTimerId() == 0; }, 5s)) << "the count went on";
    const int stoppedAt = playback().positionSeconds();
    EXPECT_TRUE(bar<CButtonST>("1033")->hasOutIcon()) << "Play still looks active";
    EXPECT_TRUE(bar<CButtonST>("1049")->hasOutIcon());
    ASSERT_TRUE(pumpUntil([&] { return !m_boxes->texts().isEmpty(); }, 2s));
    EXPECT_EQ(m_boxes->texts(), QStringList { "Play Error:[1], The sound output failed while playing." });
    EXPECT_EQ(m_folder.logCount("Play Error:[1], The sound output failed while playing."), 1);
    pumpFor(1200ms);
    EXPECT_EQ(playback().positionSeconds(), stoppedAt);

    // The bar plays again at once.
    doubleClick(kWav.id);
    EXPECT_TRUE(waitPosition(1));
}

TEST_F(MainFramePlaybackBoxTest, AFileThatCannotBePlayedIsReportedWithTheDevicesNumber)
{
    QFile broken(m_folder.filePath(kShortWav.file));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(QByteArray(4000, 'x'));
    broken.close();
    doubleClick(kShortWav.id);
    const QString expected
        = QStringLiteral("Play Error:[1], The file is not a WAV or MP3 recording that can be played.");
    EXPECT_EQ(m_boxes->texts(), QStringList { expected });
    EXPECT_EQ(m_folder.logCount(expected), 1);
    EXPECT_EQ(playback().positionTimerId(), 0);
    EXPECT_TRUE(bar<CButtonST>("1033")->hasOutIcon());
    // The bar holds the record it could not play: its mark lands there.
    EXPECT_EQ(bar<CTransparentStatic2>("1083")->text(), QString::number(kShortWav.id));
}
