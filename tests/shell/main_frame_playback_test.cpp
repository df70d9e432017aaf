// The window's playback row with a scripted player: what a double-click plays, the
// playing row, mark and memo reaching row, list and database, and the exit and delete
// hooks. Sound itself is checked against the real server in the box tests.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"
#include "support/FakeMediaPlayer.h"

#include "recorder/common/LangTable.h"
#include "recorder/shell/PlaybackCoordinator.h"
#include "recorder/views/CButtonST.h"
#include "recorder/views/CFormPlayback.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RecordTableModel.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <vector>

using namespace shelltest;
using testsupport::FakeWaveInput;
using testsupport::ScopedMessageBoxRecorder;

// Drives the playback bar of a whole main window with simulated mouse and key input while a
// scripted player stands in for sound. SetUp stores two recordings and opens the window on them,
// so row 0 is record 2 and row 1 is record 1. An input travels from the list or a bar button
// through the controller to m_player, and the tests then compare the player, the bar, the list and
// the database. Whether a recording counts as playing is asked from the station itself, by trying
// to delete it. The row numbers used in the tests rest on the order SetUp creates.
class MainFramePlaybackTest : public ScriptedStationTest {
protected:
    void SetUp() override
    {
        ScriptedStationTest::SetUp();
        // Emptied first so that the row count of 2 and the ids below hold whatever the folder's
        // database brought along.
        ASSERT_TRUE(m_folder.sql("DELETE FROM RecordData"));
        // Two stored recordings whose files exist; the newest is listed first.
        for (int id : { 1, 2 }) {
            // Stored relative to the program folder, as the station stores them.
            const QString file = QStringLiteral("call%1.wav").arg(id);
            QFile f(m_folder.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100, '\0'));
            // The first arg fills both places of %1, the second fills %2. Id 2 gives the start
            // time 10:00:02 and the file call2.wav, one second newer than id 1, which puts record
            // 2 in row 0.
            ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO RecordData (nID, strStartTime, nTimeLength, strFile, "
                                                    "strMemo, nMark) VALUES (%1, '2024-01-01 10:00:0%1', 60, '%2', "
                                                    "'old', 0)")
                                         .arg(id)
                                         .arg(file)));
        }
        // The rows must be stored before the window opens, since it fills its recent list at
        // start.
        start();
        m_list = view()->livePage()->findChild<QTableView*>("recordList");
        ASSERT_NE(m_list, nullptr);
        ASSERT_EQ(m_list->model()->rowCount(), 2);
    }

    // Replaces only the media entry of the base settings. The settings hold a plain pointer, so
    // the player stays the fixture's own and the tests can read from it what was asked of it.
    MainFrameSettings windowSettings() override
    {
        MainFrameSettings s = ScriptedStationTest::windowSettings();
        s.media = &m_player;
        return s;
    }

    // Clicks the centre of the row's cell in column 1. visualRect gives viewport coordinates, so
    // the event has to go to the viewport and not to the table itself.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect cell = m_list->visualRect(m_list->model()->index(row, 1));
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    // The single click comes first because a table view takes a double-click as an activation only
    // on the item that was pressed just before. It also selects the row, which the deletion tests
    // build on.
    void doubleClickRow(int row)
    {
        clickRow(row);
        const QRect cell = m_list->visualRect(m_list->model()->index(row, 1));
        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, cell.center());
    }

    CRFMainView* view() const { return child<CRFMainView>("mainView"); }
    CFormPlayback* playbackBar() const { return child<CFormPlayback>("playbackBar"); }
    // Finds a control of the bar by its object name, which for most of them is a number written as
    // text, such as "1034". The result is null when no child has both that name and the type T.
    template <typename T> T* bar(const char* name) { return playbackBar()->findChild<T*>(name); }
    // Deletes the row through the station: refused while the row plays (its file is not
    // looked at then), done otherwise.
    bool deleteRefused(int id)
    {
        // Not a mere question: an accepted probe deletes the record, so a test has to ask at a
        // point where losing it does no harm. The invented file name keeps the real recording's
        // file out of it.
        CRecordData probe;
        probe.nID = id;
        probe.strFile = QStringLiteral("no-such-file-%1.wav").arg(id);
        const RecordingDeletion outcome = m_station->deleteRecordings({ probe });
        // Only the asked id counts as a refusal; an empty notDeleted list gives false.
        return std::any_of(outcome.notDeleted.begin(), outcome.notDeleted.end(),
            [id](const RecordingDeletion::NotDeleted& kept) { return kept.nID == id; });
    }

    // Keeps each requested play in m_plays with path and start position, shows its state in m_open
    // and m_paused, and ends a play when a test calls finish().
    testsupport::FakeMediaPlayer m_player;
    // Set by SetUp and owned by the window, so it is valid only as long as that window lives.
    QTableView* m_list = nullptr;
};

TEST_F(MainFramePlaybackTest, DoubleClickPlaysTheRowAndMarksItPlayingUntilItEnds)
{
    EXPECT_EQ(child<QSplitter>("outerSplitter")->widget(1), playbackBar());
    doubleClickRow(1);
    ASSERT_EQ(m_player.m_plays.size(), 1u);
    // The database holds just "call1.wav"; the player must get the full path inside the program
    // folder.
    EXPECT_EQ(m_player.m_plays[0].path, m_folder.filePath("call1.wav"));
    EXPECT_EQ(m_player.m_plays[0].fromMs, 0);
    EXPECT_EQ(view()->lists()->recent()->playingId(), 1);
    EXPECT_EQ(view()->lists()->recent()->iconId(), 1);
    // The refusal leaves record 1 in place, so the test can go on with it.
    EXPECT_TRUE(deleteRefused(1));
    EXPECT_EQ(bar<QLineEdit>("1078")->text(), "old");

    // Another row replaces the play; its end leaves nothing in flight.
    doubleClickRow(0);
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(m_player.m_plays[1].path, m_folder.filePath("call2.wav"));
    EXPECT_TRUE(deleteRefused(2));
    // This probe is accepted and takes record 1 away, which is why it comes after the last use of
    // that record.
    EXPECT_FALSE(deleteRefused(1)) << "the replaced play's record is free again";
    m_player.finish();
    EXPECT_FALSE(deleteRefused(2));
    // An id of 0 means the position timer is stopped; a timer left running would go on counting
    // for a play that has ended.
    EXPECT_EQ(playbackBar()->controller().positionTimerId(), 0);
    // Nothing plays: an exit quits without waiting.
    QSignalSpy quit(m_station.get(), &Station::quitReady);
    // The spy is set up before the request, so a quit signalled at once is counted too.
    m_station->requestExit();
    EXPECT_TRUE(pumpUntil([&] { return quit.count() >= 1; }));
}

// As the operator tried it: a double-click, Pause, then Play. The play goes on where it paused.
TEST_F(MainFramePlaybackTest, PauseThenPlayGoesOnWhereItPaused)
{
    doubleClickRow(1);
    views::PlaybackController& playback = playbackBar()->controller();
    // Three timer events sent by hand stand for three seconds of play, so the test need not wait
    // for real time. The id is read anew each round because the event must carry that of the
    // running timer. The label then has to read "00:03".
    for (int i = 0; i < 3; ++i) {
        QTimerEvent tick(playback.positionTimerId());
        QCoreApplication::sendEvent(&playback, &tick);
    }
    QTest::mouseClick(bar<CButtonST>("1049"), Qt::LeftButton);
    ASSERT_TRUE(m_player.m_paused);
    QTest::mouseClick(bar<CButtonST>("1033"), Qt::LeftButton);
    EXPECT_FALSE(m_player.m_paused);
    // A resumed play adds no entry to m_plays; a second one would mean the file was opened again
    // from its beginning.
    EXPECT_EQ(m_player.m_plays.size(), 1u) << "played again from the start";
    EXPECT_EQ(bar<QLabel>("1051")->text(), "00:03");
    EXPECT_NE(playback.positionTimerId(), 0);
    EXPECT_TRUE(deleteRefused(1)) << "it still plays";
}

TEST_F(MainFramePlaybackTest, AFailedPlayLetsItsRecordGo)
{
    doubleClickRow(1);
    ASSERT_EQ(m_player.m_plays.size(), 1u);
    // Asked before the failure as well, since the later "not refused" proves something only if the
    // play held the record until then.
    EXPECT_TRUE(deleteRefused(1));
    m_player.finish(views::PlayEnd::Failed);
    EXPECT_FALSE(deleteRefused(1)) << "nothing plays: the record may go, and the exit need not wait";
}

TEST_F(MainFramePlaybackTest, MarkAndMemoChangeRowListAndDatabaseTogether)
{
    doubleClickRow(1);
    auto* mark = bar<CButtonST>("1077");
    ASSERT_NE(mark, nullptr);
    const QString marked = GetLangText("LIST_MARK");
    // The same button is clicked twice: the first click has to store 1 and show the mark text in
    // column 5, the second has to store 0 and empty the cell.
    for (const bool expected : { true, false }) {
        SCOPED_TRACE(expected ? "marked" : "unmarked");
        QTest::mouseClick(mark, Qt::LeftButton);
        EXPECT_EQ(m_folder.sqlNumber("SELECT nMark FROM RecordData WHERE nID = 1"), expected ? 1 : 0);
        EXPECT_EQ(cellText(m_list, 1, 5), expected ? marked : QString());
        // Index 1 in the list's records is row 1, hence record 1. The controller keeps its own
        // copy of the record, so that is compared separately below.
        EXPECT_EQ(view()->lists()->recent()->records().at(1).bMark, expected);
        EXPECT_EQ(playbackBar()->controller().record()->bMark, expected);
        EXPECT_EQ(m_folder.sqlNumber("SELECT nMark FROM RecordData WHERE nID = 2"), 0) << "other row untouched";
    }

    // Stored as typed, quotes and semicolons too: the value is bound, never part of the SQL.
    const QString typed = QStringLiteral("It's \"urgent\"; call back'); DELETE FROM RecordData; --");
    // Two blanks are put on either side and the stored text is compared without them: the memo is
    // trimmed at its ends, while everything inside stays untouched.
    bar<QLineEdit>("1078")->setText(QStringLiteral("  ") + typed + QStringLiteral("  "));
    QTest::mouseClick(bar<QPushButton>("1079"), Qt::LeftButton);
    EXPECT_EQ(m_folder.sqlText("SELECT strMemo FROM RecordData WHERE nID = 1"), typed);
    EXPECT_EQ(cellText(m_list, 1, 6), typed);
    // The memo contains a DELETE statement, so a count that is still 2 shows it was stored as text
    // and not run.
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 2);
    EXPECT_EQ(m_folder.sqlText("SELECT strMemo FROM RecordData WHERE nID = 2"), "old");
}

TEST_F(MainFramePlaybackTest, TheMarkShowsWhatIsStoredAlsoWhenTheDatabaseRefusesIt)
{
    doubleClickRow(1);
    auto* mark = bar<CButtonST>("1077");
    ASSERT_NE(mark, nullptr);
    ASSERT_FALSE(mark->isChecked());
    // The database refuses every change of the mark, as a locked or read-only file would.
    ASSERT_TRUE(m_folder.sql("CREATE TRIGGER refuse_mark BEFORE UPDATE OF nMark ON RecordData "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_EQ(m_folder.sqlNumber("SELECT nMark FROM RecordData WHERE nID = 1"), 0);
    // The box has to follow the stored value and not the click, otherwise the operator would
    // believe in a mark that is gone at the next start.
    EXPECT_FALSE(mark->isChecked()) << "the box shows a mark that is not stored";
    EXPECT_FALSE(playbackBar()->controller().record()->bMark);
    EXPECT_EQ(cellText(m_list, 1, 5), QString());
    EXPECT_FALSE(m_boxes->texts().isEmpty()) << "the refusal is told";

    ASSERT_TRUE(m_folder.sql("DROP TRIGGER refuse_mark"));
    // The same click must work once the database accepts changes. Had the controller kept the
    // refused mark as set, this click would store 0 instead of 1.
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_EQ(m_folder.sqlNumber("SELECT nMark FROM RecordData WHERE nID = 1"), 1);
    EXPECT_TRUE(mark->isChecked());
}

TEST_F(MainFramePlaybackTest, EveryPlaybackControlShowsAtTheWindowsMinimumWidth)
{
    m_frame->resize(m_frame->minimumWidth(), m_frame->minimumHeight());
    ASSERT_TRUE(pumpUntil([&] { return m_frame->width() == CMainFrame::kMinWidth; }));
    // Lets pending layout events run, so that the geometries read below belong to the new size.
    QCoreApplication::processEvents();
    CFormPlayback* playbackBar = this->playbackBar();
    // The right edge of the bar is mapped into the window first. The loop below measures the
    // controls only against the bar, so a bar wider than the window would hide a cut control from
    // it.
    ASSERT_LE(playbackBar->mapTo(m_frame.get(), QPoint(playbackBar->width(), 0)).x(), m_frame->width());
    // The order matters: each control is compared for overlap only with the one named before it,
    // so a new control belongs next to its neighbour on the bar.
    const QStringList controls { "1033", "1049", "1034", "1050", "1082", "1083", "1051", "1080", "1081", "1077", "1091",
        "1078", "1079", "1129", "1130", "integrityMark" };
    // Starts as a null rectangle, which intersects nothing, so the first control passes the
    // overlap check.
    QRect previous;
    for (const QString& name : controls) {
        SCOPED_TRACE(name.toStdString());
        auto* control = playbackBar->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->isVisible());
        // Geometry is relative to the parent, so this comparison holds for controls that are
        // direct children of the bar.
        EXPECT_TRUE(playbackBar->rect().contains(control->geometry()))
            << "cut: " << control->geometry().right() << ", " << control->geometry().bottom() << " in "
            << playbackBar->width() << " x " << playbackBar->height();
        EXPECT_FALSE(control->geometry().intersects(previous)) << "covers the control before it";
        EXPECT_GE(control->width(), 6);
        previous = control->geometry();
    }

    // Wide enough again, the template's places come back.
    m_frame->resize(1400, m_frame->minimumHeight());
    ASSERT_TRUE(pumpUntil([&] { return m_frame->width() == 1400; }));
    QCoreApplication::processEvents();
    const QRect wide = playbackBar->findChild<QWidget*>("integrityMark")->geometry();
    // The last control has to end within the 4 pixels before the bar's preferred width. Positions
    // left over from the squeezed layout would end further left.
    EXPECT_LE(wide.right(), playbackBar->sizeHint().width());
    EXPECT_GE(wide.right(), playbackBar->sizeHint().width() - 4);
}

TEST_F(MainFramePlaybackTest, DeleteStopsThePlayAndTheExitDoesNotWaitForIt)
{
    doubleClickRow(0);
    ASSERT_TRUE(m_player.m_open);
    // Deleting the row that plays stops the play first.
    m_list->selectRow(0);
    // The station refuses to delete a recording that plays, so the window has to end the play
    // before it asks for the deletion.
    m_frame->DeleteSelected();
    EXPECT_FALSE(m_player.m_open);
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData WHERE nID = 2"), 0);
    EXPECT_FALSE(QFile::exists(m_folder.filePath("call2.wav")));

    // With record 2 gone, row 0 is now record 1, and this starts a new play for the exit to end.
    doubleClickRow(0);
    ASSERT_TRUE(m_player.m_open);
    QSignalSpy closed(m_frame.get(), &CMainFrame::frameClosed);
    m_frame->RequestExit();
    EXPECT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(m_player.m_open);
}

// Row 0 is record 2, row 1 record 1. The bar shows what it holds, and mark and memo land there.
TEST_F(MainFramePlaybackTest, MarkAndMemoLandOnTheRecordTheBarShowsWhateverIsSelected)
{
    // Reads the label anew at each call, so it gives the record id the bar shows at that moment.
    const auto barShows = [&] { return bar<QLabel>("1083")->text(); };
    clickRow(1);
    EXPECT_EQ(barShows(), "1") << "a row selected while nothing plays is the bar's";
    EXPECT_EQ(bar<QLabel>("startTime")->text(), "2024-01-01 10:00:01");
    EXPECT_TRUE(m_player.m_plays.empty());

    doubleClickRow(0);
    ASSERT_EQ(m_player.m_plays.size(), 1u) << "one activation, one play";
    clickRow(1);
    EXPECT_EQ(barShows(), "2") << "the playing record stays the bar's";
    QTest::mouseClick(bar<CButtonST>("1077"), Qt::LeftButton);
    bar<QLineEdit>("1078")->setText(QStringLiteral("for two"));
    // Return in the memo field stores the memo just as the button beside it does.
    QTest::keyClick(bar<QLineEdit>("1078"), Qt::Key_Return);
    EXPECT_EQ(m_folder.sqlNumber("SELECT nMark FROM RecordData WHERE nID = 2"), 1);
    EXPECT_EQ(m_folder.sqlText("SELECT strMemo FROM RecordData WHERE nID = 2"), "for two");
    EXPECT_EQ(m_folder.sqlNumber("SELECT nMark FROM RecordData WHERE nID = 1"), 0);
    EXPECT_EQ(m_folder.sqlText("SELECT strMemo FROM RecordData WHERE nID = 1"), "old");

    // Stopped, the selection is the bar's again; the Play button plays it.
    QTest::mouseClick(bar<CButtonST>("1034"), Qt::LeftButton);
    // The row is clicked again because the bar kept to the playing record and ignored the earlier
    // selection.
    clickRow(1);
    EXPECT_EQ(barShows(), "1");
    EXPECT_EQ(bar<QLineEdit>("1078")->text(), "old");
    QTest::mouseClick(bar<CButtonST>("1033"), Qt::LeftButton);
    ASSERT_EQ(m_player.m_plays.size(), 2u);
    EXPECT_EQ(m_player.m_plays[1].path, m_folder.filePath("call1.wav"));
    EXPECT_EQ(view()->lists()->recent()->iconId(), 1);
}

TEST_F(MainFramePlaybackTest, ADeletedRecordLeavesTheBarAndSeveralRowsGoTogether)
{
    doubleClickRow(0);
    // Ctrl adds row 1 to row 0, which the double-click left selected, so the playing record and an
    // idle one are deleted in one go.
    clickRow(1, Qt::ControlModifier);
    ASSERT_EQ(view()->livePage()->GetSelectedRecords().size(), 2);
    m_frame->DeleteSelected();
    EXPECT_FALSE(m_player.m_open);
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 0);
    // With its record deleted, the controller must hold none; otherwise mark and memo could still
    // be aimed at a row that no longer exists.
    EXPECT_FALSE(playbackBar()->controller().record().has_value());
    EXPECT_FALSE(bar<CButtonST>("1077")->isEnabled());
    EXPECT_EQ(bar<QLabel>("1083")->text(), "");
}

TEST_F(MainFramePlaybackTest, TheKeyboardReachesEveryPartAndCtrlFSearches)
{
    m_frame->activateWindow();
    // Qt reports a focus widget only for an active window, and the Tab walk below depends on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    m_list->setFocus();
    m_list->setCurrentIndex(m_list->model()->index(1, 1));
    QTest::keyClick(m_list, Qt::Key_Return);
    ASSERT_EQ(m_player.m_plays.size(), 1u);
    EXPECT_EQ(m_player.m_plays[0].path, m_folder.filePath("call1.wav"));

    // Tab walks from the list through the playback bar and the announcement panel back to it.
    QStringList reached;
    bool panel = false;
    // The limit of 60 steps ends the walk if focus circles without meeting the list; the check
    // after the loop then reports it.
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (focus == m_list)
            break;
        // Only direct children of the bar are noted by name; for the panel it is enough that focus
        // was somewhere inside it.
        if (focus->parentWidget() == playbackBar())
            reached << focus->objectName();
        panel = panel || child<CFormInfo>("formInfo")->isAncestorOf(focus);
    }
    EXPECT_EQ(QApplication::focusWidget(), m_list) << "Tab never came back to the list";
    for (const char* name : { "1033", "1049", "1034", "1050", "1077", "1078", "1079", "1129", "1130" })
        EXPECT_TRUE(reached.contains(name)) << name << " not reached: " << reached.join(' ').toStdString();
    EXPECT_TRUE(panel) << "the announcement panel was not reached";

    // Space on the focused Stop button stops the play.
    auto* stop = bar<CButtonST>("1034");
    stop->setFocus();
    QTest::keyClick(stop, Qt::Key_Space);
    EXPECT_FALSE(m_player.m_open);

    // The search command carries Ctrl+F, shown in its menu.
    QAction* search = m_frame->findChild<QMenu*>("menuActions")->findChild<QAction*>("command32783");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->shortcut(), QKeySequence(QKeySequence::Find));
    QString shown;
    // Queued before the key is sent, because a modal dialog holds up the test until it closes. The
    // dialog's own event loop runs this, notes the class name and closes it. If no dialog opens,
    // shown stays empty and the comparison fails.
    QTimer::singleShot(0, [&shown] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shown = dialog->metaObject()->className();
            dialog->close();
        }
    });
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(shown, "CSearchDlg");
}
