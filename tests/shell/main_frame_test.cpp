// The main window showing a station driven through a scripted capture layer: its lists,
// panel, rows, tray and exit.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"

#include "platform/SingleInstance.h"
#include "recorder/common/LangTable.h"
#include "recorder/shell/SystemTray.h"
#include "recorder/views/ChannelTiles.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RecordListController.h"
#include "recorder/views/RecordTableModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace shelltest;

// Runs the main window on a real station whose capture input, clock and message boxes are
// scripted, and checks what the operator sees against the database and the log. A test prepares
// the database or the devices first, then calls start(), which opens station and window on what it
// finds. Calls and exits take effect through the event loop, so the tests pump it until the
// expected state appears. Where a test starts twice, the window is destroyed before the station it
// refers to.
class MainFrameTest : public ScriptedStationTest {
protected:
    QTableView* recentList() const
    {
        auto* view = child<CRFMainView>("mainView");
        return view ? view->livePage()->findChild<QTableView*>("recordList") : nullptr;
    }
    // Returns the records behind the recent list, newest first. Unlike recentList it does not
    // check for a missing view, so the window has to be up.
    QList<CRecordData> recentRows() const { return child<CRFMainView>("mainView")->lists()->recent()->records(); }
};

TEST_F(MainFrameTest, WithoutDatabaseAndTemplateTheWindowDoesNotComeUp)
{
    ASSERT_TRUE(QFile::remove(m_folder.filePath("DOraData.fdb")));
    ASSERT_TRUE(QFile::remove(m_folder.filePath("DOraData.dfm")));
    // Built by hand instead of through start(), because here the creation is expected to fail. The
    // frame is declared after the station and so is destroyed before it.
    Station station(settings());
    CMainFrame frame(station, windowSettings());
    EXPECT_FALSE(frame.Create());
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(m_boxes->texts(), QStringList { "fatal error: Can not find database(dfm) file!" });
    EXPECT_EQ(m_input.openCount(), 0) << "no recorder without a window";
}

TEST_F(MainFrameTest, AStoredCallShowsFirstInTheRecentListWithItsFormatAndTheTotals)
{
    start();
    // The call may begin only when the box is connected and idle.
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    ASSERT_TRUE(call(7));
    // Two waits in this order: first the station has stored the call, then the list has taken it
    // up.
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    QTableView* list = recentList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return list->model()->rowCount() == 1; }));
    EXPECT_EQ(cellText(list, 0, 0), "1");
    EXPECT_EQ(cellText(list, 0, 4), "wav");
    EXPECT_EQ(recentRows().first().strFile, m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1"));
    const QString unit = GetLangText("INFO_UNIT_COUNT");
    EXPECT_TRUE(pumpUntil([&] { return child<QLabel>("totalCount")->text() == QStringLiteral("1 %1").arg(unit); }));
    // The length of 7 given to call() is the whole total, as this is the only recording. No
    // further wait is needed, since the count beside it has already changed.
    EXPECT_EQ(child<QLabel>("totalLength")->text(), FormatDuration(7, true));
    EXPECT_EQ(child<QLabel>("stateText")->text(), GetLangText("INFO_IDLE"));
}

TEST_F(MainFrameTest, ThirtyThirdCallDropsTheOldestRowWithoutReadingTheDatabase)
{
    for (int i = 0; i < 32; ++i) {
        // The number is padded to two digits, so the start times run from 10:00:00 to 10:00:31 and
        // sort like the ids 1 to 32.
        ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO RecordData (strStartTime, strFile) VALUES ('2024-01-01 "
                                                "10:00:%1', 'RecData/x/%1.wav')")
                                     .arg(i, 2, 10, QLatin1Char('0'))));
    }
    start();
    ASSERT_EQ(recentRows().size(), 32);
    EXPECT_EQ(recentRows().last().nID, 1);
    // A row the window has not read: a refill from the database would show it.
    ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, strFile) VALUES ('2024-01-01 11:00:00', 's.wav')"));

    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    const QList<CRecordData> recent = recentRows();
    ASSERT_EQ(recent.size(), 32);
    // The row inserted behind the window's back took id 33, so the call gets 34. The list must now
    // hold 34 and then 32 down to 2, which is 32 rows; a refill from the database would put 33 in
    // second place.
    EXPECT_EQ(recent.first().nID, 34);
    EXPECT_EQ(recent.at(1).nID, 32);
    EXPECT_EQ(recent.last().nID, 2);
    QTableView* list = recentList();
    ASSERT_EQ(list->model()->rowCount(), 32);
    EXPECT_EQ(cellText(list, 0, 0), "34");
    EXPECT_EQ(cellText(list, 31, 0), "2");
}

TEST_F(MainFrameTest, OneBoxShowsAsTodayAndSeveralShowOneTileEach)
{
    start();
    auto* panel = child<CFormInfo>("formInfo");
    EXPECT_TRUE(child<QWidget>("stateColumn")->isVisible());
    EXPECT_FALSE(child<QWidget>("channelTiles")->isVisible());
    EXPECT_EQ(child<QLabel>("deviceName")->text(), "ZEV100");
    // The window goes first because it works on the station it was given by reference.
    m_frame.reset();
    m_station.reset();

    // Ids 2 to 20 join the one box already there, which makes 20 configured boxes. The panel is
    // expected to take 17 of them and leave out the rest.
    for (int id = 2; id <= 20; ++id) {
        ASSERT_TRUE(m_folder.sql(
            QStringLiteral("INSERT INTO DOraConfig (nID, strName, nRecStopDelaySec) VALUES (%1, 'line %1', %1)")
                .arg(id)));
    }
    start();
    // The panel found earlier went with the old window, so it has to be looked up again.
    panel = child<CFormInfo>("formInfo");
    EXPECT_EQ(panel->channels().size(), 17);
    EXPECT_FALSE(child<QWidget>("stateColumn")->isVisible());
    auto* tiles = child<ChannelTiles>("channelTiles");
    ASSERT_TRUE(tiles->isVisible());
    ASSERT_NE(tiles->tile(17), nullptr);
    EXPECT_EQ(tiles->tile(17)->findChild<QLabel*>("tileName")->text(), "line 17");
    // Only the first box has a device behind it, so tile 1 turns idle while tile 2 stays
    // disconnected.
    ASSERT_TRUE(pumpUntil(
        [&] { return tiles->tile(1)->findChild<QLabel*>("tileState")->text() == GetLangText("INFO_IDLE").trimmed(); }));
    EXPECT_EQ(tiles->tile(2)->findChild<QLabel*>("tileState")->text(), GetLangText("INFO_DISCON").trimmed());

    // A click on a tile chooses the channel the device settings edit.
    QTest::mouseClick(tiles->tile(2), Qt::LeftButton);
    QString shownName;
    // The settings dialog is modal and holds up EditDeviceSettings until it closes. This is
    // therefore queued beforehand and runs inside the dialog: it notes the name shown, enters a
    // new one and saves.
    QTimer::singleShot(0, [&shownName] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shownName = dialog->findChild<QLineEdit*>("nameEdit")->text();
            dialog->findChild<QLineEdit*>("nameEdit")->setText("Back office");
            dialog->findChild<QAbstractButton*>("saveButton")->click();
        }
    });
    m_frame->EditDeviceSettings();
    EXPECT_EQ(shownName, "line 2");
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM DOraConfig WHERE nID = 2"), "Back office");
    // The first box keeps its name, which shows that the edit went to the chosen channel only.
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM DOraConfig WHERE nID = 1"), "ZEV100");
    EXPECT_EQ(tiles->tile(2)->findChild<QLabel*>("tileName")->text(), "Back office");
}

TEST_F(MainFrameTest, ExitAsksFirstAndClosesOnlyOnOk)
{
    struct Case {
        platform::MessageBoxAnswer answer;
        bool closes;
    };
    for (const Case c :
        { Case { platform::MessageBoxAnswer::Cancel, false }, Case { platform::MessageBoxAnswer::Ok, true } }) {
        SCOPED_TRACE(c.closes ? "OK" : "Cancel");
        // The answer must be set before the exit is triggered, since the box is answered while the
        // command runs.
        m_boxes->setAnswer(c.answer);
        CMainFrame& frame = start();
        QSignalSpy closed(&frame, &CMainFrame::frameClosed);
        QAction* exit = child<QMenu>("menuView")->findChild<QAction*>("command57665");
        ASSERT_NE(exit, nullptr);
        exit->trigger();
        const platform::MessageBoxRequest asked = m_boxes->requests().back();
        EXPECT_EQ(asked.text, GetLangText("EXIT_MSG"));
        EXPECT_EQ(asked.caption, GetLangText("EXIT_TITLE"));
        EXPECT_EQ(asked.buttons, platform::MessageBoxButtons::OkCancel);
        EXPECT_EQ(asked.icon, platform::MessageBoxIcon::Question);
        // With OK the closing may take up to 30 seconds. With Cancel the wait runs its full second
        // and returns false, which is the expected value there.
        EXPECT_EQ(pumpUntil([&] { return closed.count() == 1; }, c.closes ? 30s : 1s), c.closes);
        EXPECT_EQ(frame.isVisible(), !c.closes);
        // Cancel must leave the capture stream open, so that recording goes on as if nothing had
        // been asked.
        EXPECT_EQ(m_input.stream()->isClosed(), c.closes);
        m_frame.reset();
        m_station.reset();
    }
    // The log covers both rounds. The disconnect has to come before the quit line, and closing the
    // stream on the way out must not be taken for a lost device that starts a reconnect.
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM ZEV Disconnect", "MAIN_MSG: SYSTEM --- QUIT ---" }))
        << m_folder.logMessages().join("\n").toStdString();
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Start Reconnect..."), 0);
}

TEST_F(MainFrameTest, AnExitFromOutsideClosesOpenBoxesAsksNothingAndStoresTheRunningCall)
{
    CMainFrame& frame = start();
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    ASSERT_TRUE(callStarted());
    // Moves the scripted clock by 2 while the call is still running, so the exit meets a recording
    // in progress.
    m_clock.advance(2);
    frame.ExitWithoutConfirmation("test");
    ASSERT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    EXPECT_TRUE(m_boxes->texts().isEmpty());
    // The unfinished call must end up as one row; an exit that closed the window without ending
    // the recording would leave none.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Exit without confirmation: test"), 1);
}

TEST_F(MainFrameTest, ExitWhileDisconnectedClosesAtOnce)
{
    // Taken away before start(), so the station never gets a device and there is no stream for the
    // exit to wait for.
    m_input.setDevices({});
    CMainFrame& frame = start();
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    frame.RequestExit();
    ASSERT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM --- QUIT ---"), 1);
}

TEST_F(MainFrameTest, CloseBoxHidesTheWindowAndRecordingGoesOn)
{
    CMainFrame& frame = start();
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    frame.close();
    // Fails only for a window that is visible and not minimised, so both ways of putting it away
    // pass.
    EXPECT_FALSE(frame.isVisible() && !frame.isMinimized()) << "hidden (or minimised without a tray)";
    // The call comes after the closing, which shows that the station records without a visible
    // window.
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    EXPECT_EQ(closed.count(), 0);

    // A wake from a second start brings it back, maximised.
    EXPECT_EQ(
        platform::wakeRunningInstance(windowSettings().pipeName, platform::wakeUpText()), platform::WakeResult::Sent);
    // The wake reaches the window through its event loop, so showing and maximising have to be
    // waited for.
    EXPECT_TRUE(pumpUntil([&] { return frame.isVisible() && frame.isMaximized(); }));
}

TEST_F(MainFrameTest, RowsFollowTheWindowHeightWithLockedHandles)
{
    CMainFrame& frame = start();
    auto* outer = child<QSplitter>("outerSplitter");
    auto* inner = child<QSplitter>("innerSplitter");
    EXPECT_EQ(frame.minimumSize(), QSize(1050, 600));
    EXPECT_EQ(inner->sizes().value(0), 140);
    for (const int height : { 700, 900 }) {
        SCOPED_TRACE(height);
        frame.resize(1200, height);
        pumpUntil([&] { return frame.height() == height; }, 5s);
        const QList<int> rows = outer->sizes();
        ASSERT_EQ(rows.size(), 2);
        // The playback row keeps 35 pixels once the menu, toolbar and status bar have taken theirs.
        EXPECT_EQ(rows[1], 35);
        // Both rows and the handle must fill exactly what the three bars leave. As the playback
        // row stays at 35, the 200 pixels between the two heights go to the upper row.
        EXPECT_EQ(rows[0] + rows[1] + outer->handleWidth(),
            height - frame.menuBar()->height() - child<QToolBar>("toolBar")->height() - frame.statusBar()->height());
        EXPECT_EQ(outer->widget(1), child<QWidget>("playbackBar"));
    }
    for (QSplitter* splitter : { outer, inner }) {
        // Starts at 1 because a splitter's handle 0 is hidden and lies before the first widget. A
        // disabled handle cannot be dragged.
        for (int i = 1; i < splitter->count(); ++i)
            EXPECT_FALSE(splitter->handle(i)->isEnabled());
    }
}

TEST_F(MainFrameTest, TrayMenuTextsAreSetEachTimeItOpens)
{
    start();
    QMenu* menu = child<QMenu>("trayMenu");
    if (!menu) {
        // The tray's menu has no parent window: look among the top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "trayMenu")
                menu = qobject_cast<QMenu*>(widget);
        }
    }
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    // A wrong text is planted first; without it the check could pass on texts set once when the
    // menu was built.
    actions[0]->setText("stale");
    // Emitting the signal stands for opening the menu, so no tray is needed.
    emit menu->aboutToShow();
    EXPECT_EQ(actions[0]->text(), GetLangText("TRAY_MAXSIZE"));
    EXPECT_EQ(actions[1]->text(), GetLangText("TRAY_MINISIZE"));
    EXPECT_EQ(actions[3]->text(), GetLangText("TRAY_EXIT"));

    const QMenu* view = child<QMenu>("menuView");
    EXPECT_EQ(view->title(), GetLangText("MENU_VIEW"));
    EXPECT_EQ(view->findChild<QAction*>("command32781")->text(), GetLangText("MENU_VIEW_MINISIZE"));
    EXPECT_EQ(view->findChild<QAction*>("command57665")->text(), GetLangText("MENU_VIEW_EXIT"));
}
