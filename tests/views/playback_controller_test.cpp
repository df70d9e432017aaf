// The playback bar's logic without a widget and without sound: the controller over a media
// player in memory (below the platform seam), with the lists and the database as a host that
// notes what it is told.
#include "recorder/views/PlaybackController.h"

#include "support/FakeMediaPlayer.h"
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimerEvent>

#include <gtest/gtest.h>

namespace {

using State = views::PlaybackController::State;

// What the station and the lists hear of the plays.
class NotingHost final : public views::PlaybackHost {
public:
    void playingRecord(std::int64_t id) override { m_events << QStringLiteral("playing %1").arg(id); }
    void playOpened(const CRecordData& record) override { m_events << QStringLiteral("opened %1").arg(record.nID); }
    void playClosed(const CRecordData& record) override { m_events << QStringLiteral("closed %1").arg(record.nID); }
    bool storeMark(std::int64_t, bool) override { return true; }
    bool storeMemo(std::int64_t, const QString&) override { return true; }
    QString recordingPath(const QString& strFile) const override { return strFile; }
    void verifyRecord(const CRecordData& record) override { m_verified << record.nID; }
    void playStarted(const CRecordData& record) override { m_started << record.nID; }

    QStringList m_events;
    QList<int> m_started; // the plays from the start, as the access log counts them
    QList<int> m_verified;
};

class PlaybackControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (int id : { 1, 2 }) {
            QFile file(path(id));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write("recorded sound"), 14);
        }
    }

    QString path(int id) const { return m_dir.filePath(QStringLiteral("call%1.wav").arg(id)); }
    CRecordData record(int id) const
    {
        CRecordData r;
        r.nID = id;
        r.strFile = path(id);
        r.nTimeLength = 60;
        return r;
    }
    void tick(int times)
    {
        ASSERT_NE(m_controller.positionTimerId(), 0) << "nothing counts";
        for (int i = 0; i < times; ++i) {
            QTimerEvent event(m_controller.positionTimerId());
            QCoreApplication::sendEvent(&m_controller, &event);
        }
    }

    QTemporaryDir m_dir;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    testsupport::FakeMediaPlayer m_player;
    NotingHost m_host;
    views::PlaybackController m_controller { m_player, m_host };
};

evidence::RecordingIntegrity checked(int nID, evidence::RecordingIntegrity::State state)
{
    evidence::RecordingIntegrity result;
    result.nID = nID;
    result.state = state;
    result.recorded = QStringLiteral("ab");
    result.found = state == evidence::RecordingIntegrity::State::Changed ? QStringLiteral("cd") : QStringLiteral("ab");
    return result;
}

// Each play from the start has the file checked, once; a seek opens it again without a check.
// Only the answer about the record held counts, and one not yet digested is checked again once
// it is.
TEST_F(PlaybackControllerTest, APlayFromTheStartHasItsFileCheckedAndTheAnswerShown)
{
    using Integrity = views::PlaybackController::Integrity;
    using Checked = evidence::RecordingIntegrity::State;
    QSignalSpy shown(&m_controller, &views::PlaybackController::integrityChanged);
    m_controller.playRecord(record(1), false);
    EXPECT_EQ(m_host.m_verified, QList<int> { 1 });
    EXPECT_EQ(m_controller.integrity(), Integrity::Checking);
    m_controller.seek(20);
    EXPECT_EQ(m_host.m_verified, QList<int> { 1 }) << "a seek is no new check";
    m_controller.setIntegrity(checked(2, Checked::Changed));
    EXPECT_EQ(m_controller.integrity(), Integrity::Checking) << "another record's answer";
    m_controller.setIntegrity(checked(1, Checked::Changed));
    EXPECT_EQ(m_controller.integrity(), Integrity::Changed);
    EXPECT_EQ(m_controller.recordedDigest(), "ab");
    EXPECT_EQ(m_controller.foundDigest(), "cd");
    EXPECT_EQ(shown.count(), 2);

    m_controller.playRecord(record(1), false);
    EXPECT_EQ(m_host.m_verified, (QList<int> { 1, 1 })) << "played again: checked again";
    m_controller.setIntegrity(checked(1, Checked::NotYetDigested));
    EXPECT_EQ(m_controller.integrity(), Integrity::NotYetDigested);
    m_controller.recordDigested(2);
    EXPECT_EQ(m_host.m_verified, (QList<int> { 1, 1 }));
    m_controller.recordDigested(1);
    EXPECT_EQ(m_host.m_verified, (QList<int> { 1, 1, 1 }));
    m_controller.setIntegrity(checked(1, Checked::Unchanged));
    EXPECT_EQ(m_controller.integrity(), Integrity::Unchanged);

    // Another station's recording is the archive's to check.
    CRecordData archived = record(2);
    archived.strStation = QStringLiteral("desk-9");
    m_controller.playRecord(archived, true);
    EXPECT_EQ(m_controller.integrity(), Integrity::Unknown);
    EXPECT_EQ(m_host.m_verified.size(), 3);
}

TEST(PausedIntervals, AreReadFromTheRowAndWhatCannotBeReadIsLeftOut)
{
    using views::PausedInterval;
    EXPECT_EQ(views::pausedIntervals(QStringLiteral("12000:3500;40000:2000")),
        (std::vector<PausedInterval> { { 12000, 3500 }, { 40000, 2000 } }));
    EXPECT_EQ(views::pausedIntervals(QString()), std::vector<PausedInterval> {});
    EXPECT_EQ(views::pausedIntervals(QStringLiteral("x:1;5:;-3:4;7:0;1:2:3;100:50")),
        (std::vector<PausedInterval> { { 100, 50 } }));
}

// Pause, then Play: the paused play goes on where it stood, the count with it.
TEST_F(PlaybackControllerTest, PlayAfterPauseGoesOnWhereItPaused)
{
    m_controller.selectRecords({ record(1) }, false);
    m_controller.play();
    tick(3);
    m_controller.togglePause();
    EXPECT_EQ(m_controller.state(), State::Paused);
    EXPECT_TRUE(m_player.m_paused);
    EXPECT_EQ(m_controller.positionTimerId(), 0) << "the count stands while paused";

    QSignalSpy positions(&m_controller, &views::PlaybackController::positionChanged);
    m_controller.play();
    EXPECT_EQ(m_controller.state(), State::Playing);
    EXPECT_FALSE(m_player.m_paused);
    ASSERT_EQ(m_player.m_plays.size(), 1u) << "the same play goes on, nothing is opened again";
    EXPECT_EQ(m_controller.positionSeconds(), 3);
    EXPECT_EQ(positions.count(), 0) << "the position is not put back";
    tick(2);
    EXPECT_EQ(m_controller.positionSeconds(), 5);
    EXPECT_EQ(m_host.m_events, (QStringList { "playing 1", "opened 1" }));

    // Playing, Play starts the record again from its start.
    m_controller.play();
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(m_player.m_plays[1].fromMs, 0);
    EXPECT_EQ(m_controller.positionSeconds(), 0);
}

// Paused on one record while another is chosen in the list: Play plays the chosen one from its
// start; the paused play is over.
TEST_F(PlaybackControllerTest, PlayAfterPauseTakesUpAnotherChoiceFromItsStart)
{
    m_controller.playRecord(record(1), false);
    tick(4);
    m_controller.togglePause();
    m_controller.selectRecords({ record(2) }, true);
    ASSERT_EQ(m_controller.record()->nID, 1) << "what stands paused keeps the bar";
    m_controller.play();
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(m_player.m_plays[1].path, path(2));
    EXPECT_EQ(m_player.m_plays[1].fromMs, 0);
    EXPECT_EQ(m_controller.record()->nID, 2);
    EXPECT_TRUE(m_controller.searched());
    EXPECT_EQ(m_controller.positionSeconds(), 0);
    EXPECT_EQ(m_controller.state(), State::Playing);
    EXPECT_EQ(m_host.m_events, (QStringList { "playing 1", "opened 1", "closed 1", "playing 2", "opened 2" }));
}

// However a play ends, the host hears of it once; a play that never opened is never told.
TEST_F(PlaybackControllerTest, EveryOpenedPlayIsClosedOnceForTheHost)
{
    struct Case {
        const char* how;
        std::function<void()> end;
        State after;
    };
    const Case cases[] = {
        { "played to its end", [this] { m_player.finish(views::PlayEnd::Successful); }, State::Stopped },
        { "failed", [this] { m_player.finish(views::PlayEnd::Failed); }, State::Stopped },
        { "stopped", [this] { m_controller.stop(); }, State::Stopped },
        { "stopped while paused",
            [this] {
                m_controller.togglePause();
                m_controller.stop();
            },
            State::Stopped },
        { "closed for the exit", [this] { m_controller.close(); }, State::Stopped },
        { "replaced by a seek", [this] { m_controller.seek(10); }, State::Playing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        m_controller.close();
        m_host.m_events.clear();
        m_controller.playRecord(record(1), false);
        EXPECT_EQ(m_controller.playingRecordId(), 1);
        c.end();
        EXPECT_EQ(m_controller.state(), c.after);
        const qsizetype opened = m_host.m_events.count(QStringLiteral("opened 1"));
        EXPECT_EQ(m_host.m_events.count(QStringLiteral("closed 1")), c.after == State::Playing ? opened - 1 : opened);
        EXPECT_EQ(m_controller.playingRecordId(), c.after == State::Playing ? 1 : -1);
    }

    m_controller.close();
    m_host.m_events.clear();
    m_player.m_failOpen = true;
    m_controller.playRecord(record(2), false);
    EXPECT_EQ(m_host.m_events, QStringList { "playing 2" });
    EXPECT_EQ(m_controller.state(), State::Stopped);
    EXPECT_EQ(m_controller.positionTimerId(), 0);
    EXPECT_EQ(m_controller.record()->nID, 2) << "a play that could not open still leaves its record held";
}

// The access log hears of each play from the start, and of nothing that only goes on with it
// (a seek, a pause and its end) or never opened.
TEST_F(PlaybackControllerTest, OnlyAPlayFromTheStartIsToldAsStarted)
{
    m_controller.playRecord(record(1), false);
    m_controller.seek(10);
    m_controller.togglePause();
    m_controller.play();
    EXPECT_EQ(m_host.m_started, QList<int> { 1 });
    m_controller.stop();
    m_controller.play();
    m_controller.selectRecords({ record(2) }, false);
    m_controller.play();
    EXPECT_EQ(m_host.m_started, (QList<int> { 1, 1, 2 }));
    m_player.m_failOpen = true;
    m_controller.playRecord(record(1), false);
    EXPECT_EQ(m_host.m_started, (QList<int> { 1, 1, 2 })) << "a play that could not open";
}

// The end of a play sets the count back while the label keeps what it showed; a report
// of a play since replaced changes nothing.
TEST_F(PlaybackControllerTest, TheEndResetsTheCountAndALateReportIsDropped)
{
    m_controller.playRecord(record(1), false);
    QSignalSpy ended(&m_controller, &views::PlaybackController::playedToEnd);
    QSignalSpy positions(&m_controller, &views::PlaybackController::positionChanged);
    tick(5);
    m_player.finish(views::PlayEnd::Aborted);
    EXPECT_EQ(m_controller.state(), State::Playing) << "a play cut short is not its end";
    m_player.finish();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(positions.count(), 0) << "no position is put up for the label";
    EXPECT_EQ(m_controller.positionSeconds(), 0);
    EXPECT_EQ(m_controller.positionTimerId(), 0);
    m_player.finish();
    EXPECT_EQ(ended.count(), 1);
}

// Save as copies beside the play and never replaces a file.
TEST_F(PlaybackControllerTest, ACopyNeverReplacesAFile)
{
    m_controller.selectRecords({ record(1) }, false);
    EXPECT_EQ(m_controller.saveCopy(m_dir.filePath("copy.wav")), QString());
    QFile copy(m_dir.filePath("copy.wav"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "recorded sound");
    EXPECT_EQ(m_controller.saveCopy(path(2)), "A file with this name already exists.");
    QFile other(path(2));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "recorded sound");
}

} // namespace
