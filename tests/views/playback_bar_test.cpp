/*
 * Drives the playback bar as an operator would, by clicks, typing, drags and keys, and checks what
 * its widgets show and what reaches the player, the host and the desktop. Widgets are found by
 * object name; their actions pass through the controller to fakes that note each call and give
 * back preset answers. Time passes by timer events sent to the controller by hand, and a play ends
 * when a test calls finish on the fake player. A record has to be selected or played before most
 * actions have anything to work on, and ticking needs a running count.
 */
#include "recorder/views/CFormPlayback.h"
#include "recorder/views/PlaybackController.h"

#include "ViewsTestLang.h"
#include "recorder/store/RecordData.h"
#include "recorder/views/CButtonST.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/CTransparentStatic2.h"
#include "support/FakeMediaPlayer.h"
#include "support/MessageBoxRecorder.h"
#include "support/SliderHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPair>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The lists and the database: what the bar stored, for which record.
class FakeHost final : public views::PlaybackHost {
public:
    void playingRecord(std::int64_t id) override { m_playing << id; }
    // The request is noted even when it is refused, so a test can tell a refused change from one
    // that was never sent.
    bool storeMark(std::int64_t id, bool mark) override
    {
        m_marks << qMakePair(id, mark);
        return !m_refuse;
    }
    bool storeMemo(std::int64_t id, const QString& memo) override
    {
        m_memos << qMakePair(id, memo);
        return !m_refuse;
    }
    // The records in these tests name their files in full.
    QString recordingPath(const QString& strFile) const override { return strFile; }

    QList<std::int64_t> m_playing;
    QList<QPair<std::int64_t, bool>> m_marks;
    QList<QPair<std::int64_t, QString>> m_memos;
    // Makes both store calls report failure while they still note what they were asked.
    bool m_refuse = false;
};

// Takes the place of the file manager and the save dialog: it notes the arguments and answers at
// once from the fields a test has set beforehand.
class FakeDesktop final : public views::PlaybackDesktop {
public:
    bool openFolder(const QString& folder) override
    {
        m_opened << folder;
        return m_hasFileManager;
    }
    QString askSaveFileName(const QString& proposedName, const QString& suffix) override
    {
        m_proposed << proposedName;
        m_suffixes << suffix;
        return m_answer;
    }

    QStringList m_opened;
    QStringList m_proposed;
    QStringList m_suffixes;
    // Left empty, it is the answer of a cancelled dialog.
    QString m_answer;
    bool m_hasFileManager = true;
};

class PlaybackBarTest : public ::testing::Test {
protected:
    // The recording is a real file on disk because the bar answers a missing one with a notice
    // instead of playing it. The bar is shown here, so its first-show work is done before a test
    // body starts.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("0001.wav"));
        writeFile(m_file, "recorded sound");
        m_bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_bar));
    }

    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static CRecordData record(const QString& path, std::int32_t id = 42, std::int32_t seconds = 60,
        const QString& memo = {}, bool mark = false)
    {
        CRecordData r;
        r.nID = id;
        r.strFile = path;
        // The seconds come from the id, so records 42 and 43 start at 10:00:42 and 10:00:43 and
        // the start label tells them apart. The remainder keeps the seconds below 60.
        r.strStartTime = QStringLiteral("2024-01-01 10:00:%1").arg(id % 60, 2, 10, QLatin1Char('0'));
        r.nTimeLength = seconds;
        r.strMemo = memo;
        r.bMark = mark;
        return r;
    }

    // The list's selection, as the record view hands it to the bar.
    void select(const QString& path, std::int32_t seconds = 60, const QString& memo = {}, bool mark = false)
    {
        // Always id 42, and false marks the selection as not coming from a search.
        m_controller.selectRecords({ record(path, 42, seconds, memo, mark) }, false);
    }

    // Finds a widget by object name and type. ASSERT cannot be used in a function that returns a
    // value, so a missing widget is recorded as a failure and null is returned, which the short
    // helpers below then dereference.
    template <typename T> T* child(const char* number)
    {
        T* found = m_bar.findChild<T*>(QString::fromLatin1(number));
        EXPECT_NE(found, nullptr) << number;
        return found;
    }
    QString text(const char* number) { return child<QLabel>(number)->text(); }
    // Looks the button up by its base class, so it serves the image buttons and the plain memo
    // button alike.
    void click(const char* number) { QTest::mouseClick(child<QAbstractButton>(number), Qt::LeftButton); }
    CMySliderControl* slider() { return child<CMySliderControl>("1050"); }

    // Active: shown at full brightness also while the pointer is away.
    bool active(const char* number) { return !child<CButtonST>(number)->hasOutIcon(); }

    // Advances the count by one second per event without waiting. The events are sent directly, so
    // the position, label and slider are up to date on return. Calling it while the count stands
    // still is a failure.
    void tick(int times = 1)
    {
        ASSERT_NE(m_controller.positionTimerId(), 0);
        for (int i = 0; i < times; ++i) {
            QTimerEvent event(m_controller.positionTimerId());
            QCoreApplication::sendEvent(&m_controller, &event);
        }
    }

    // Goes through the edit field and its button, so the bar's own handling of the typed text is
    // included.
    void storeMemo(const QString& typed)
    {
        child<QLineEdit>("1078")->setText(typed);
        click("1079");
    }

    QTemporaryDir m_dir;
    QString m_file;
    testsupport::FakeMediaPlayer m_player;
    FakeHost m_host;
    FakeDesktop m_desktop;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    // Members are built in this order and destroyed in reverse. The player, host and desktop must
    // come before the controller and the bar that are handed them, so that they also outlive both.
    views::PlaybackController m_controller { m_player, m_host };
    CFormPlayback m_bar { m_controller, m_desktop };
};

TEST_F(PlaybackBarTest, TemplateControlsStartIdle)
{
    // The lookup is the check: child() records a failure for a name that is missing or has another
    // type.
    for (const char* number : { "1033", "1049", "1034", "1077", "1129", "1130" })
        child<CButtonST>(number);
    for (const char* number : { "1082", "1083", "startTime", "1051", "1080", "1081", "1091" })
        EXPECT_EQ(child<CTransparentStatic2>(number)->palette().color(QPalette::WindowText), QColor(Qt::white))
            << number;
    child<QLineEdit>("1078");

    EXPECT_EQ(child<CButtonST>("1033")->toolTip(), "Play");
    EXPECT_EQ(child<CButtonST>("1049")->toolTip(), "Pause");
    EXPECT_EQ(child<CButtonST>("1034")->toolTip(), "Stop");
    EXPECT_EQ(child<CButtonST>("1129")->toolTip(), "tip-saveas");
    EXPECT_EQ(child<CButtonST>("1130")->toolTip(), "tip-folder");
    EXPECT_EQ(child<CButtonST>("1077")->text(), "cap-mark");
    EXPECT_EQ(text("1091"), "cap-memo");
    EXPECT_EQ(child<QPushButton>("1079")->text(), "cap-memo-btn");
    EXPECT_EQ(text("1051"), "00:00");
    EXPECT_EQ(text("1081"), "00:00");
    EXPECT_EQ(text("1083"), "");

    // With no record held, seeking, marking and storing a memo have nothing to act on.
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_FALSE(child<CButtonST>("1077")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("1079")->isEnabled());
    EXPECT_FALSE(active("1033"));
    EXPECT_FALSE(active("1049"));
    // Save-as and open-folder do not follow the play state, so they have the active look even when
    // idle.
    EXPECT_TRUE(active("1129"));
    EXPECT_TRUE(active("1130"));
    // Opened once, when the bar first showed, so an error report names a real device.
    m_bar.hide();
    m_bar.show();
    // SetUp showed the bar once already; this second showing must not open the device again.
    EXPECT_EQ(m_player.m_baseOpens, 1);
}

TEST_F(PlaybackBarTest, ButtonsFollowTheStateTable)
{
    select(m_file);
    struct Step {
        const char* button;
        bool playActive;
        bool pauseActive;
        bool timerRunning;
        std::int32_t positionAfterTwoTicks; // -1: no ticks (timer stopped)
    };
    // Each row continues from the state the row before left behind. The count goes 0 to 2, stands
    // during the pause, goes on to 4, is put back by the stop and reaches 2 again in the new play.
    const Step steps[] = {
        { "1033", true, false, true, 2 }, // play
        { "1049", false, true, false, -1 }, // pause: the count stands
        { "1049", true, false, true, 4 }, // resume: the count goes on
        { "1034", false, false, false, -1 }, // stop
        { "1049", false, false, false, -1 }, // pause while stopped does nothing
        { "1033", true, false, true, 2 }, // play again starts from 0
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        click(step.button);
        EXPECT_EQ(active("1033"), step.playActive);
        EXPECT_EQ(active("1049"), step.pauseActive);
        EXPECT_EQ(m_controller.positionTimerId() != 0, step.timerRunning);
        // tick() fails when no timer runs, so the rows that expect a stopped timer skip it.
        if (step.positionAfterTwoTicks >= 0) {
            tick(2);
            EXPECT_EQ(m_controller.positionSeconds(), step.positionAfterTwoTicks);
        }
    }
    // Six clicks give only two plays, because the resume goes on with the first one. The host is
    // likewise told twice.
    EXPECT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(m_host.m_playing, (QList<std::int64_t> { 42, 42 }));
    EXPECT_EQ(text("1082"), "tab-recent");
    EXPECT_EQ(text("1083"), "42");
}

TEST_F(PlaybackBarTest, NothingHeldPlaysNothing)
{
    // Without a record Play is silent, unlike Play on a record whose file is missing, which puts
    // up a notice.
    click("1033");
    EXPECT_TRUE(m_player.m_plays.empty());
    EXPECT_TRUE(m_host.m_playing.isEmpty());
    EXPECT_TRUE(m_boxes->requests().empty());
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_EQ(text("1083"), "");
}

// Mark, memo, save-as and open-folder act on the record the bar shows: the one playing,
// else the one selected while nothing played; a failed or refused play changes that too.
TEST_F(PlaybackBarTest, EveryActionLandsOnTheRecordTheBarShows)
{
    const QString second = m_dir.filePath(QStringLiteral("0002.mp3"));
    writeFile(second, "other sound");
    // The two records differ in id, start time, memo and mark, so a widget left over from the
    // wrong record shows up in shows().
    const CRecordData first = record(m_file, 42, 60, QStringLiteral("first memo"), false);
    const CRecordData other = record(second, 43, 30, QStringLiteral("other memo"), true);
    const auto shows = [&](const CRecordData& r) {
        EXPECT_EQ(text("1083"), QString::number(r.nID));
        EXPECT_EQ(text("startTime"), r.strStartTime);
        EXPECT_EQ(child<QLineEdit>("1078")->text(), r.strMemo);
        EXPECT_EQ(child<CButtonST>("1077")->isChecked(), r.bMark);
        EXPECT_TRUE(child<CButtonST>("1077")->isEnabled());
        // Guards the access below; when it fails it leaves the lambda, not the test.
        ASSERT_TRUE(m_controller.record().has_value());
        EXPECT_EQ(m_controller.record()->nID, r.nID);
    };

    // Selected while nothing plays: the bar takes it up without playing it.
    m_controller.selectRecords({ first, other }, true);
    shows(first);
    EXPECT_EQ(text("1082"), "tab-search");
    EXPECT_TRUE(m_player.m_plays.empty());

    // Playing it, another selection waits for the Play button.
    m_controller.playRecord(first, false);
    m_controller.selectRecords({ other }, false);
    shows(first);
    // The first record is unmarked, so the click asks for true, and for id 42 although 43 is now
    // selected in the list.
    click("1077");
    storeMemo(QStringLiteral("call back"));
    EXPECT_EQ(m_host.m_marks, (QList<QPair<std::int64_t, bool>> { { 42, true } }));
    EXPECT_EQ(m_host.m_memos, (QList<QPair<std::int64_t, QString>> { { 42, "call back" } }));

    // Play takes the selection up; a play that cannot open still leaves it the bar's.
    m_player.m_failOpen = true;
    click("1033");
    shows(other);
    // The open was tried on the newly selected file, so the failure belongs to record 43 and not
    // to the one that played before.
    EXPECT_EQ(m_player.m_opens.back(), second);
    EXPECT_FALSE(active("1033"));
    EXPECT_EQ(m_controller.positionTimerId(), 0);
    // Record 43 came marked, so this click asks for the mark to be removed.
    click("1077");
    EXPECT_EQ(m_host.m_marks.back(), qMakePair(std::int64_t { 43 }, false));

    // Nothing plays now: the next selection becomes the bar's, with its own values.
    m_controller.selectRecords({ first }, false);
    shows(first);
    click("1130");
    EXPECT_EQ(m_desktop.m_opened.back(), QFileInfo(m_file).absolutePath());

    // A missing file is told, and the bar still holds that record.
    m_player.m_failOpen = false;
    const std::size_t plays = m_player.m_plays.size();
    // This file was never written, so the play is refused before the player is asked, yet the bar
    // moves on to record 44.
    m_controller.playRecord(record(m_dir.filePath(QStringLiteral("gone.wav")), 44), false);
    EXPECT_EQ(m_player.m_plays.size(), plays);
    EXPECT_EQ(text("1083"), "44");
    storeMemo(QStringLiteral("file lost"));
    EXPECT_EQ(m_host.m_memos.back(), qMakePair(std::int64_t { 44 }, QStringLiteral("file lost")));

    m_controller.releaseRecord();
    EXPECT_EQ(text("1083"), "");
    EXPECT_FALSE(child<CButtonST>("1077")->isEnabled());
    // After the release neither the held record nor the earlier selection is left for Play to take
    // up, although that selection's file exists.
    click("1033");
    EXPECT_EQ(m_player.m_plays.size(), plays);
}

TEST_F(PlaybackBarTest, AChangedRecordShowsWithoutLosingWhatIsTyped)
{
    select(m_file, 60, QStringLiteral("old"));
    child<QLineEdit>("1078")->setText(QStringLiteral("typing"));
    // Same id and same memo, but a new file name and mark: these are taken over while the
    // half-typed memo stays in the field.
    CRecordData changed = record(m_dir.filePath(QStringLiteral("0001.mp3")), 42, 60, QStringLiteral("old"), true);
    m_controller.recordChanged(changed);
    EXPECT_EQ(m_controller.record()->strFile, changed.strFile);
    EXPECT_TRUE(child<CButtonST>("1077")->isChecked());
    EXPECT_EQ(child<QLineEdit>("1078")->text(), "typing");
    // Once the stored memo itself differs from the one the bar knew, it replaces what was typed.
    changed.strMemo = QStringLiteral("stored elsewhere");
    m_controller.recordChanged(changed);
    EXPECT_EQ(child<QLineEdit>("1078")->text(), "stored elsewhere");
    // Another record's change is not the bar's.
    m_controller.recordChanged(record(m_file, 7));
    EXPECT_EQ(m_controller.record()->nID, 42);
}

TEST_F(PlaybackBarTest, RangeDropsThePartialLastSecond)
{
    select(m_file, 60, QStringLiteral("old memo"), true);
    // 59,900 ms is 59.9 seconds: cut to 59 for the slider's range, rounded to 60 for the label.
    m_player.m_lengthMs = 59900;
    m_bar.PlaySelected();
    EXPECT_EQ(m_controller.lengthSeconds(), 59u);
    EXPECT_EQ(slider()->minimum(), 0);
    EXPECT_EQ(slider()->maximum(), 59);
    // The label rounds the file's length.
    EXPECT_EQ(text("1081"), "01:00");
    EXPECT_EQ(child<QLineEdit>("1078")->text(), "old memo");
    EXPECT_TRUE(child<CButtonST>("1077")->isChecked());
    ASSERT_EQ(m_player.m_plays.size(), 1u);
    EXPECT_EQ(m_player.m_plays[0].path, m_file);
    EXPECT_EQ(m_player.m_plays[0].fromMs, 0);
}

TEST_F(PlaybackBarTest, TheCountNeverPassesTheLength)
{
    // Stored as 34 seconds, the file holds 35.6: the file's length is shown, and the
    // count waits there for the end however late it comes.
    select(m_file, 34);
    // Before the play only the length stored in the record is known.
    EXPECT_EQ(text("1081"), "00:34");
    // 35.6 seconds rounds to 36 for the label and the count, and is cut to 35 for the slider.
    m_player.m_lengthMs = 35600;
    m_bar.PlaySelected();
    EXPECT_EQ(text("1081"), "00:36");
    // Forty ticks would carry the count to 40. It stops at 36, and the slider stays one lower at
    // the end of its range.
    tick(40);
    EXPECT_EQ(m_controller.positionSeconds(), 36);
    EXPECT_EQ(text("1051"), "00:36");
    EXPECT_EQ(slider()->value(), 35);
}

TEST_F(PlaybackBarTest, SeekPlaysFromTheSecondAndTheEndResets)
{
    select(m_file);
    m_bar.PlaySelected();
    tick(3);
    EXPECT_EQ(text("1051"), "00:03");
    EXPECT_EQ(slider()->value(), 3);

    // Setting the value only moves the thumb; the signal then gives the second to play from, as
    // letting go of the thumb would.
    slider()->setValue(30);
    emit slider()->thumbReleased(30);
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    // Seconds on the slider become milliseconds for the player: 30 gives 30000.
    EXPECT_EQ(m_player.m_plays[1].fromMs, 30000);
    EXPECT_TRUE(active("1033"));
    tick();
    EXPECT_EQ(text("1051"), "00:31");
    EXPECT_EQ(slider()->value(), 31);

    // An aborted play is not treated as its end, so the count and the thumb stay as they are.
    m_player.finish(views::PlayEnd::Aborted);
    EXPECT_NE(m_controller.positionTimerId(), 0);
    EXPECT_EQ(slider()->value(), 31);

    // A play that reaches its end puts the count and the thumb back to 0, while the label keeps
    // the last time shown.
    m_player.finish(views::PlayEnd::Successful);
    EXPECT_EQ(m_controller.positionTimerId(), 0);
    EXPECT_EQ(m_controller.positionSeconds(), 0);
    EXPECT_EQ(slider()->value(), 0);
    EXPECT_FALSE(active("1033"));
    EXPECT_EQ(text("1051"), "00:31");
}

TEST_F(PlaybackBarTest, AFailureMidPlayShowsTheStoppedLook)
{
    select(m_file);
    m_bar.PlaySelected();
    tick(3);
    // Unlike a successful end, a failure leaves the thumb where it was, at the third second.
    m_player.finish(views::PlayEnd::Failed);
    EXPECT_EQ(m_controller.positionTimerId(), 0) << "the count goes on after the sound stopped";
    EXPECT_FALSE(active("1033"));
    EXPECT_FALSE(active("1049"));
    // Where the sound stopped stays in view.
    EXPECT_EQ(text("1051"), "00:03");
    EXPECT_EQ(slider()->value(), 3);
}

// The thumb is the operator's while he holds it: the ticks neither move it nor the label,
// and letting go plays from where he let go.
TEST_F(PlaybackBarTest, AHeldThumbIsNotMovedAndSeeksWhereItIsLetGo)
{
    select(m_file);
    m_bar.PlaySelected();
    tick(2);
    // The press must land on the thumb itself, since a press elsewhere on the track seeks instead
    // of starting a drag.
    const QPoint handle = testsupport::sliderHandleCentre(slider());
    const QPoint middle(slider()->width() / 2, handle.y());

    QTest::mousePress(slider(), Qt::LeftButton, {}, handle);
    QMouseEvent drag(QEvent::MouseMove, middle, slider()->mapToGlobal(middle), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(slider(), &drag);
    const int dragged = slider()->value();
    // Two ticks had brought the slider to 2, so a value above 10 proves that the drag took hold.
    ASSERT_GT(dragged, 10);
    EXPECT_EQ(text("1051"), FormatDuration(dragged, false)) << "the label follows the drag";
    tick(3);
    EXPECT_EQ(slider()->value(), dragged);
    EXPECT_EQ(text("1051"), FormatDuration(dragged, false));
    // Dragging alone starts no play; only the release does.
    EXPECT_EQ(m_player.m_plays.size(), 1u);

    QTest::mouseRelease(slider(), Qt::LeftButton, {}, middle);
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(m_player.m_plays[1].fromMs, std::int64_t { dragged } * 1000);
    // The count restarts from the release point and not from the ticks that passed during the
    // drag.
    EXPECT_EQ(m_controller.positionSeconds(), dragged);
    tick();
    EXPECT_EQ(slider()->value(), dragged + 1);
}

TEST_F(PlaybackBarTest, AClickOnTheTrackAndTheKeysSeek)
{
    select(m_file);
    m_bar.PlaySelected();
    // A click three quarters along the channel plays from about three quarters in.
    const QPoint handle = testsupport::sliderHandleCentre(slider());
    // Three quarters of a 60 second range is 45. The tolerance of 4 allows for the thumb's width
    // and the ends of the channel.
    const QPoint along(slider()->width() * 3 / 4, handle.y());
    QTest::mouseClick(slider(), Qt::LeftButton, {}, along);
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_NEAR(double(m_player.m_plays[1].fromMs) / 1000, 45.0, 4.0);
    // The click's exact second depends on the slider's geometry, so the key steps are reckoned
    // from where it really landed.
    const int at = m_controller.positionSeconds();

    struct Key {
        Qt::Key key;
        int second;
    };
    // Each key starts from the result of the one before. From 45 they give 46, 45, 35, 60 and 0;
    // Page Down goes back ten seconds.
    const Key keys[] = {
        { Qt::Key_Right, at + 1 },
        { Qt::Key_Left, at },
        { Qt::Key_PageDown, at - 10 },
        { Qt::Key_End, 60 },
        { Qt::Key_Home, 0 },
    };
    slider()->setFocus();
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        const std::size_t before = m_player.m_plays.size();
        QTest::keyClick(slider(), k.key);
        // Every key press is a seek of its own and so starts exactly one new play.
        ASSERT_EQ(m_player.m_plays.size(), before + 1);
        EXPECT_EQ(m_player.m_plays.back().fromMs, std::int64_t { k.second } * 1000);
        EXPECT_EQ(text("1051"), FormatDuration(k.second, false));
    }
}

TEST_F(PlaybackBarTest, FailedOpenShowsStoppedWithoutCounting)
{
    select(m_file);
    m_player.m_failOpen = true;
    click("1033");
    // The click must not leave the playing look behind when the player cannot open the file.
    EXPECT_FALSE(active("1033"));
    EXPECT_EQ(m_controller.positionTimerId(), 0);
}

TEST_F(PlaybackBarTest, MemoIsStoredAsTyped)
{
    select(m_file);
    struct Case {
        const char* typed;
        const char* stored; // nullptr: nothing stored
    };
    // Blanks at both ends are dropped, inner ones are kept, and quotes and other signs arrive
    // unchanged. A memo that is blank after trimming is not sent to the host at all.
    const Case cases[] = {
        { "  call back  ", "call back" },
        { "\tnew  customer\n", "new  customer" },
        { "It's \"urgent\"; today", "It's \"urgent\"; today" },
        { "x'); DELETE FROM RecordData; --", "x'); DELETE FROM RecordData; --" },
        { "回电 'ok'", "回电 'ok'" },
        { "   ", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared for each case, so the comparison sees this case's memo alone.
        m_host.m_memos.clear();
        storeMemo(QString::fromUtf8(c.typed));
        if (c.stored == nullptr)
            EXPECT_TRUE(m_host.m_memos.isEmpty());
        else
            EXPECT_EQ(m_host.m_memos, (QList<QPair<std::int64_t, QString>> { { 42, QString::fromUtf8(c.stored) } }));
    }

    // Enter in the memo stores it as the button does.
    m_host.m_memos.clear();
    auto* memo = child<QLineEdit>("1078");
    memo->setText(QStringLiteral("by keyboard"));
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(m_host.m_memos, (QList<QPair<std::int64_t, QString>> { { 42, "by keyboard" } }));
}

TEST_F(PlaybackBarTest, TheMarkShowsWhatIsStored)
{
    select(m_file);
    auto* mark = child<CButtonST>("1077");
    ASSERT_TRUE(mark->isEnabled());
    ASSERT_FALSE(mark->isChecked());
    click("1077");
    EXPECT_TRUE(mark->isChecked());
    m_host.m_refuse = true;
    // The button is checked, so the click asks for false; the host refuses and the button has to
    // go back to checked.
    click("1077");
    EXPECT_TRUE(mark->isChecked()) << "a refused change shows as not made";
    m_host.m_refuse = false;
    click("1077");
    EXPECT_FALSE(mark->isChecked());
    // The pair with false appears twice: once for the refused request and once for the accepted
    // one.
    EXPECT_EQ(m_host.m_marks, (QList<QPair<std::int64_t, bool>> { { 42, true }, { 42, false }, { 42, false } }));
}

TEST_F(PlaybackBarTest, MissingFileShowsNoticeForEveryAction)
{
    const struct {
        const char* button;
        const char* action;
    } actions[] = { { "1033", "play" }, { "1129", "save as" }, { "1130", "open folder" } };
    // The record can be selected although its file was never written; the absence is told only
    // when an action needs the file.
    select(m_dir.filePath(QStringLiteral("gone.wav")));
    for (const auto& a : actions) {
        SCOPED_TRACE(a.action);
        // The recorder keeps all earlier boxes, so each action is judged by the one box it adds.
        const std::size_t before = m_boxes->requests().size();
        click(a.button);
        const auto requests = m_boxes->requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().text, "play-missing");
        EXPECT_EQ(requests.back().caption, "Notice");
        EXPECT_EQ(requests.back().icon, platform::MessageBoxIcon::Information);
    }
    // All three actions stop at the notice: nothing is played, no folder is opened and no save
    // dialog is asked for.
    EXPECT_TRUE(m_player.m_plays.empty());
    EXPECT_TRUE(m_desktop.m_opened.isEmpty());
    EXPECT_TRUE(m_desktop.m_proposed.isEmpty());
}

TEST_F(PlaybackBarTest, OpenFolderOpensRecDataOrTheRecordingsFolderAndSaysWhereWithoutAFileManager)
{
    // With no record held the button falls back to the RecData folder under the current directory;
    // after the selection it opens the recording's own folder.
    click("1130");
    select(m_file);
    click("1130");
    EXPECT_EQ(m_desktop.m_opened,
        (QStringList {
            QDir::current().absoluteFilePath(QStringLiteral("RecData")), QFileInfo(m_file).absolutePath() }));
    EXPECT_TRUE(m_boxes->requests().empty());

    // The folder cannot be opened now, so the message has to carry its path for the operator to
    // find it by hand.
    m_desktop.m_hasFileManager = false;
    click("1130");
    const auto requests = m_boxes->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].text.startsWith("no-viewer")) << requests[0].text.toStdString();
    EXPECT_TRUE(requests[0].text.contains(QDir::toNativeSeparators(QFileInfo(m_file).absolutePath())));
}

TEST_F(PlaybackBarTest, SaveAsCopiesWithTheFilesFormatAndLeavesThePlayAlone)
{
    select(m_file);
    click("1033");
    tick(2);
    // Set before the click, because the dialog is answered and the copy made within it.
    m_desktop.m_answer = m_dir.filePath(QStringLiteral("copy.wav"));
    click("1129");

    // The dialog is offered the recording's own file name and its suffix, here 0001.wav and wav.
    EXPECT_EQ(m_desktop.m_proposed, QStringList { QStringLiteral("0001.wav") });
    EXPECT_EQ(m_desktop.m_suffixes, QStringList { QStringLiteral("wav") });
    QFile copy(m_desktop.m_answer);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "recorded sound");
    EXPECT_TRUE(m_boxes->requests().empty());
    // The copy must not disturb the sound: the player is still open on the same single play and
    // the count still stands at 2.
    EXPECT_TRUE(active("1033"));
    EXPECT_NE(m_controller.positionTimerId(), 0);
    EXPECT_TRUE(m_player.m_open);
    EXPECT_EQ(m_player.m_plays.size(), 1u);
    EXPECT_EQ(m_controller.positionSeconds(), 2);
}

TEST_F(PlaybackBarTest, FailedCopySaysWhyAndReplacesNothing)
{
    select(m_file);
    const QString existing = m_dir.filePath(QStringLiteral("kept.wav"));
    writeFile(existing, "older file");
    // One target is already taken, the other lies in a folder that does not exist. The second
    // reason comes from the file system and varies, so its wording is not checked.
    const struct {
        QString target;
        const char* reason; // nullptr: whatever the file system says
    } cases[] = {
        { existing, "already exists" },
        { m_dir.filePath(QStringLiteral("no such folder/copy.wav")), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        m_desktop.m_answer = c.target;
        const std::size_t before = m_boxes->requests().size();
        click("1129");
        const auto requests = m_boxes->requests();
        ASSERT_EQ(requests.size(), before + 1);
        const QString text = requests.back().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("not-saved ") + QDir::toNativeSeparators(c.target)))
            << text.toStdString();
        if (c.reason != nullptr) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(c.reason))) << text.toStdString();
        }
        // Takes everything after the first line break: the first line names the target, and a
        // reason that is not blank must follow it.
        EXPECT_GT(text.section(QLatin1Char('\n'), 1).trimmed().size(), 0) << text.toStdString();
    }
    // The refused copy must leave the content already there untouched.
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "older file");

    // A cancelled dialog changes nothing and says nothing.
    const std::size_t before = m_boxes->requests().size();
    // An empty answer counts as cancelling, so no failure may be reported for it.
    m_desktop.m_answer.clear();
    click("1129");
    EXPECT_EQ(m_boxes->requests().size(), before);
}

} // namespace
