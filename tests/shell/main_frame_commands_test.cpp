// The window's commands, driven through the real window offscreen.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"

#include "recorder/common/LangTable.h"
#include "recorder/store/DiskStatusRule.h"
#include "recorder/views/ExtStatusBarProgressCtrl.h"
#include "recorder/views/ExtStatusControlBar.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordTableModel.h"
#include "recorder/views/StationStatusPanes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace shelltest;
using testsupport::FakeWaveInput;
using testsupport::ScopedMessageBoxRecorder;

namespace {

// One recording for addRows(). The database numbers the rows from 1 in the order they are given,
// and the tests rely on those numbers as ids.
struct Row {
    const char* start;
    const char* memo;
    int mark;
    const char* file; // relative to the program folder
};

// Runs fill on the modal dialog the command opens, then lets the command go on.
void onNextDialog(const std::function<void(QDialog&)>& fill)
{
    // Has to be called before the command, because the command blocks in its dialog. The zero
    // timer then fires in the dialog's own event loop, when the dialog is the active modal widget.
    // The function is copied into the timer since the caller's object may be a temporary. It must
    // close the dialog, or the command does not return.
    QTimer::singleShot(0, [fill] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Fails the test and returns instead of using a null dialog. This also covers a command
        // that came back without opening one, in which case the timer fires later.
        if (!dialog) {
            ADD_FAILURE() << "no dialog came up";
            return;
        }
        fill(*dialog);
    });
}

// Keeps the order of the records, so comparing the result checks the sorting as well as the choice
// of rows.
QList<int> ids(const QList<CRecordData>& records)
{
    QList<int> result;
    for (const CRecordData& record : records)
        result << int(record.nID);
    return result;
}

} // namespace

// Drives the window's commands on the scripted station of the base class, without a real box.
// Tests add their rows before start(), then run commands and compare the lists, the database and
// the recorded message boxes. Commands that open a modal dialog go through onNextDialog().
class MainFrameCommandsTest : public ScriptedStationTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_folder.makeDatabase());
        // The tests compare against these values: format 0, a stop after 3 seconds and the name
        // Desk are what a refused or unchanged setting has to come back to.
        ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 0, nRecStopDelaySec = 3, strName = 'Desk'"));
        // These two fields are read when the station starts, so they have to be set here, ahead of
        // start().
        m_totalsDelay = std::chrono::milliseconds(10);
        // One report at start-up; the tests drive the rest.
        m_diskPeriod = std::chrono::hours(1);
    }

    void addRows(std::initializer_list<Row> rows)
    {
        for (const Row& row : rows) {
            // Quotes in the memo are doubled for SQL, so "it's axb" goes in as it''s axb. Start
            // and memo are filled in by one arg call and the other values after it, so a memo must
            // not hold a percent sign directly followed by a digit. The length is 5 seconds for
            // all rows.
            ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO RecordData (strStartTime, strMemo, nMark, strFile, "
                                                    "nTimeLength) VALUES ('%1', '%2', %3, '%4', 5)")
                                         .arg(row.start, QString::fromUtf8(row.memo).replace("'", "''"))
                                         .arg(row.mark)
                                         .arg(row.file)));
        }
    }

    // For tests that need the start-up report behind them. With the next one an hour away, the
    // status panes then change only through what the test does.
    CMainFrame& startWithDiskReport()
    {
        CMainFrame& frame = start();
        // The first disk report replaces the initial pane text, or (over the quota) starts recycling.
        EXPECT_TRUE(pumpUntil([this] { return paneText(3) != stationDiskPaneTitle() || !paneText(1).isEmpty(); }))
            << "no disk report";
        return frame;
    }

    // Gives an empty text when the bar or the pane is not there, so a test fails on its comparison
    // and does not crash.
    QString paneText(int index) const
    {
        auto* bar = child<CExtStatusControlBar>("statusBar");
        const std::optional<CExtStatusControlBar::Pane> pane = bar ? bar->ReadPane(index) : std::nullopt;
        return pane ? pane->text : QString();
    }
    CRFMainView* view() const { return child<CRFMainView>("mainView"); }
    QToolBar* toolBar() const { return child<QToolBar>("toolBar"); }
    // Reads the records of the model and not the cells of the table, so these checks do not depend
    // on columns or on how a date is shown.
    QList<CRecordData> searchRows() const { return view()->lists()->searchResults()->records(); }
    QList<CRecordData> recentRows() const { return view()->lists()->recent()->records(); }

    // The search command with the dialog filled by fill, then OK (or Cancel when accept is false).
    void search(const std::function<void(QDialog&)>& fill, bool accept = true)
    {
        // The filling is set up before OnSearch(), which returns only when the dialog is closed.
        // By the time search() returns, the result list can therefore be compared. Pass accept =
        // false to leave through reject(), as an operator who cancels.
        onNextDialog([fill, accept](QDialog& dialog) {
            fill(dialog);
            if (accept)
                dialog.findChild<QAbstractButton*>("searchButton")->click();
            else
                dialog.reject();
        });
        m_frame->OnSearch();
    }

    // Splits both ends into the dialog's separate date and time fields. The strings must have
    // exactly the format yyyy-MM-dd HH:mm:ss, otherwise the parsed values are invalid.
    static void setRange(QDialog& dialog, const QString& from, const QString& to)
    {
        const QDateTime f = QDateTime::fromString(from, "yyyy-MM-dd HH:mm:ss");
        const QDateTime t = QDateTime::fromString(to, "yyyy-MM-dd HH:mm:ss");
        dialog.findChild<QDateEdit*>("fromDate")->setDate(f.date());
        dialog.findChild<QTimeEdit*>("fromTime")->setTime(f.time());
        dialog.findChild<QDateEdit*>("toDate")->setDate(t.date());
        dialog.findChild<QTimeEdit*>("toTime")->setTime(t.time());
    }
};

TEST_F(MainFrameCommandsTest, SearchFindsTheRightRowsAndCancelKeepsThem)
{
    // These get the ids 1 to 4. The memos are chosen so that a wildcard would find too much: "50%"
    // taken as a pattern would also match "500 off", and "_" would match all four.
    addRows({ { "2026-03-01 08:00:00", "50% off", 0, "" }, { "2026-03-01 09:00:00", "500 off", 1, "" },
        { "2026-03-02 10:00:00", "a_b", 0, "" }, { "2026-03-02 11:00:00", "it's axb", 1, "" } });
    CMainFrame& frame = startWithDiskReport();
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        bool mark;
        const char* memo;
        QList<int> expected;
    };
    // Expected ids are listed newest first, the order a search starts with. The last case matters
    // beyond the loop: its result, 4 and 3, is what the cancelled search has to leave in place.
    const Case cases[] = {
        { "percent is literal", "2026-03-01 00:00:00", "2026-03-02 23:59:59", false, "50%", { 1 } },
        { "underscore is literal", "2026-03-01 00:00:00", "2026-03-02 23:59:59", false, "_", { 3 } },
        { "apostrophe", "2026-03-01 00:00:00", "2026-03-02 23:59:59", false, "'", { 4 } },
        { "marked only", "2026-03-01 00:00:00", "2026-03-02 23:59:59", true, "", { 4, 2 } },
        { "one day", "2026-03-02 00:00:00", "2026-03-02 23:59:59", false, "", { 4, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog keeps its last criteria, so each case sets all the fields it uses, the empty
        // memo and the cleared check box included. Otherwise the memo of one case would narrow the
        // next.
        search([&c](QDialog& dialog) {
            setRange(dialog, c.from, c.to);
            dialog.findChild<QCheckBox*>("markCheck")->setChecked(c.mark);
            dialog.findChild<QLineEdit*>("memoEdit")->setText(QString::fromUtf8(c.memo));
        });
        EXPECT_EQ(ids(searchRows()), c.expected);
        EXPECT_EQ(view()->activeTab(), CRFMainView::kSearchTab);
    }

    // A successful search switches to the search tab. Starting from the recent tab shows that a
    // cancelled one does not.
    view()->setActiveTab(CRFMainView::kRecentTab);
    // The memo typed here would match ids 1 and 2 only, neither of them on the day searched last,
    // so taking it over despite the cancel would show in the checks below.
    search([](QDialog& dialog) { dialog.findChild<QLineEdit*>("memoEdit")->setText("off"); }, false);
    EXPECT_EQ(ids(searchRows()), (QList<int> { 4, 3 }));
    EXPECT_EQ(view()->activeTab(), CRFMainView::kRecentTab);
    // The criteria searched last are kept: searching again finds the same day.
    frame.RunSearch();
    EXPECT_EQ(ids(searchRows()), (QList<int> { 4, 3 }));
}

// The dialog keeps the last criteria, but its range ends at each opening: a call recorded after
// the first search is found by the next one as it comes, the memo kept.
TEST_F(MainFrameCommandsTest, ACallRecordedAfterASearchIsFoundByTheNextOne)
{
    start();
    // The call has to meet an idle channel, or its first buffers would come before the recorder
    // listens.
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    // This window's box stops after 3 s of silence.
    ASSERT_TRUE(call(4, 3 * kStopBuffers));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    // The memo is written straight to the database, so the search has to read it from there and
    // cannot answer from rows the window already holds.
    ASSERT_TRUE(m_folder.sql("UPDATE RecordData SET strMemo = 'order 7' WHERE nID = 1"));
    // Moves the scripted clock on, so that the end of the range, set when the dialog opens, lies
    // after the call's start.
    m_clock.advance(60);
    search([](QDialog& dialog) { dialog.findChild<QLineEdit*>("memoEdit")->setText("order"); });
    EXPECT_EQ(ids(searchRows()), (QList<int> { 1 }));

    // Puts the second call well past the end of the first search's range. If the dialog kept that
    // old end, only the first call would be found.
    m_clock.advance(600);
    ASSERT_TRUE(call(4, 3 * kStopBuffers));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(2); }));
    ASSERT_TRUE(m_folder.sql("UPDATE RecordData SET strMemo = 'order 8' WHERE nID = 2"));
    m_clock.advance(60);
    QString memoOffered;
    // Reads the memo and changes nothing, so the search runs on what the dialog offers by itself:
    // the kept memo and a fresh end of the range.
    search([&memoOffered](QDialog& dialog) { memoOffered = dialog.findChild<QLineEdit*>("memoEdit")->text(); });
    EXPECT_EQ(memoOffered, "order");
    EXPECT_EQ(ids(searchRows()), (QList<int> { 2, 1 }));
}

// The number field finds a number however it was written, and the caller's name too.
TEST_F(MainFrameCommandsTest, TheNumberIgnoresSeparatorsAndFindsTheCallersName)
{
    // The rows cover a plain number with a name, a number written with brackets, blank and dash,
    // and a call that holds "12" only in its dialled digits.
    ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, strCallerID, strCallerName, strCalleeID, strDTMF, "
                             "strFile) VALUES ('2026-03-01 08:00:00', '8005551212', 'ALICE SMITH', '', '', ''), "
                             "('2026-03-01 09:00:00', '', '', '(030) 1234-56', '', ''), "
                             "('2026-03-01 10:00:00', '4711', 'Bob Malice', '', '12#', '')"));
    start();
    const struct {
        const char* number;
        QList<int> expected;
    } cases[] = {
        { "800-555", { 1 } },
        { "800 555 1212", { 1 } },
        { "0301234", { 2 } },
        { "(030) 12", { 2 } },
        { "alice", { 3, 1 } },
        { "SMITH", { 1 } },
        { "12", { 3, 2, 1 } },
    };
    // Separators are ignored on both sides: "800-555" is found in 8005551212, and "0301234" in
    // "(030) 1234-56". Names match in the middle and without regard to case, so "alice" also finds
    // "Bob Malice". "12" finds all three rows, the last one through strDTMF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        search([&c](QDialog& dialog) {
            setRange(dialog, "2026-03-01 00:00:00", "2026-03-01 23:59:59");
            dialog.findChild<QLineEdit*>("numberEdit")->setText(QString::fromUtf8(c.number));
        });
        EXPECT_EQ(ids(searchRows()), c.expected);
    }
}

TEST_F(MainFrameCommandsTest, SortReversesAndOnlyTheOtherOrderIsOffered)
{
    addRows({ { "2026-03-01 08:00:00", "", 0, "" }, { "2026-03-01 09:00:00", "", 0, "" },
        { "2026-03-01 10:00:00", "", 0, "" } });
    CMainFrame& frame = startWithDiskReport();
    // The pair is newest first, then oldest first. Both are false where there is nothing to sort,
    // as on the recent tab.
    const auto enabled = [&frame] {
        return std::pair { frame.isCommandEnabled(CMainFrame::kCmdSortNewest),
            frame.isCommandEnabled(CMainFrame::kCmdSortOldest) };
    };
    // The toolbar's action is looked up by its object name, "command" followed by the command id,
    // and checked apart from isCommandEnabled(), because the button has to follow without a menu
    // being opened.
    const auto toolButtonEnabled
        = [this](int id) { return toolBar()->findChild<QAction*>(QStringLiteral("command%1").arg(id))->isEnabled(); };
    EXPECT_EQ(enabled(), std::pair(false, false)) << "recent tab";

    search([](QDialog& dialog) { setRange(dialog, "2026-03-01 00:00:00", "2026-03-01 23:59:59"); });
    EXPECT_EQ(ids(searchRows()), (QList<int> { 3, 2, 1 }));
    EXPECT_EQ(enabled(), std::pair(false, true));
    EXPECT_TRUE(toolButtonEnabled(CMainFrame::kCmdSortOldest));
    EXPECT_FALSE(toolButtonEnabled(CMainFrame::kCmdSortNewest));

    // Goes through the action as a menu click does, which checks the wiring from the action to the
    // sort and not only the sort.
    frame.findChild<QAction*>("command32805")->trigger();
    EXPECT_EQ(ids(searchRows()), (QList<int> { 1, 2, 3 }));
    EXPECT_EQ(shelltest::cellText(view()->searchPage()->list(), 0, 0),
        view()->searchPage()->model()->index(0, 0).data().toString());
    EXPECT_EQ(enabled(), std::pair(true, false));
    EXPECT_TRUE(toolButtonEnabled(CMainFrame::kCmdSortNewest));

    // The order shown is not reversed again by its own command.
    frame.SortResults(false);
    // A command that simply reversed the rows would give 3, 2, 1 here.
    EXPECT_EQ(ids(searchRows()), (QList<int> { 1, 2, 3 }));
    frame.SortResults(true);
    EXPECT_EQ(ids(searchRows()), (QList<int> { 3, 2, 1 }));

    // The result list keeps its order behind the other tab, but the sort commands have to go off,
    // since they act on the search results.
    view()->setActiveTab(CRFMainView::kRecentTab);
    EXPECT_EQ(enabled(), std::pair(false, false));
    EXPECT_FALSE(toolButtonEnabled(CMainFrame::kCmdSortOldest));
}

TEST_F(MainFrameCommandsTest, DeviceSettingsStoreOnlyWhatChanged)
{
    CMainFrame& frame = startWithDiskReport();
    // The boxes field is the number of message boxes that saving is expected to bring up.
    struct Case {
        const char* what;
        QString name;
        int delay;
        int format;
        int boxes;
    };
    // The cases build on each other, each starting from what the one before stored. The second
    // therefore changes only the delay from 3 to 7, the one change that brings up a box, and the
    // third only the format from 0 to 1.
    const Case cases[] = {
        { "name only", "Front desk", 3, 0, 0 },
        { "delay", "Front desk", 7, 0, 1 },
        { "format only", "Front desk", 7, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int boxesBefore = int(m_boxes->requests().size());
        onNextDialog([&c](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("nameEdit")->setText(c.name);
            auto* slider = dialog.findChild<QSlider*>("delaySlider");
            slider->setValue(c.delay);
            // setValue() alone does not emit sliderReleased, so the signal is sent by hand to act
            // like an operator letting go of the handle.
            emit slider->sliderReleased();
            dialog.findChild<QComboBox*>("formatList")->setCurrentIndex(c.format);
            dialog.findChild<QAbstractButton*>("saveButton")->click();
        });
        frame.EditDeviceSettings();
        EXPECT_EQ(m_folder.sqlText("SELECT strName FROM DOraConfig WHERE nID = 1"), c.name);
        EXPECT_EQ(m_folder.sqlNumber("SELECT nRecStopDelaySec FROM DOraConfig WHERE nID = 1"), c.delay);
        EXPECT_EQ(m_folder.sqlNumber("SELECT nFileFormat FROM DOraConfig WHERE nID = 1"), c.format);
        // Counts only the boxes of this case, as the recorder collects them over the whole test.
        EXPECT_EQ(int(m_boxes->requests().size()) - boxesBefore, c.boxes);
        // The running station must have the new name too, and not just the database.
        EXPECT_EQ(m_station->channels().value(0).strName, c.name);
    }
}

TEST_F(MainFrameCommandsTest, DeletingTwoWhereOneFileCannotGoKeepsThatOneListedAndSaysSo)
{
    QDir(m_folder.path()).mkpath("RecData/20260301");
    // A directory in the place of a wave file: no process, root included, can remove it as a file.
    QDir(m_folder.path()).mkpath("RecData/20260301/b_ID2.wav/inner");
    QFile plain(m_folder.filePath("RecData/20260301/a_ID1.wav"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // The size of 4000 bytes comes back at the end, where the used space has to drop by exactly
    // this file.
    plain.write(QByteArray(4000, 'x'));
    plain.close();
    addRows({ { "2026-03-01 08:00:00", "", 0, "RecData/20260301/a_ID1.wav" },
        { "2026-03-01 09:00:00", "", 0, "RecData/20260301/b_ID2.wav" },
        { "2026-03-01 10:00:00", "", 0, "RecData/20260301/c_ID3.wav" } });
    CMainFrame& frame = startWithDiskReport();
    // Taken after the start-up report, so the later difference comes from the deletion alone.
    const std::int64_t usedBefore = m_station->usedBytes();

    CNSListCtrl* list = view()->livePage()->list();
    // Used twice, so that the cancelled and the confirmed deletion start from the same selection.
    const auto selectFirstTwoOfThree = [&] {
        list->setFocus();
        list->selectionModel()->clearSelection();
        // The recent list shows the newest first: rows 1 and 2 are ids 2 and 1.
        for (int row : { 1, 2 })
            list->selectionModel()->select(
                list->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    // Cancel keeps everything.
    selectFirstTwoOfThree();
    {
        // Answers Cancel inside this block only. After it the fixture's recorder takes the boxes
        // again, and its answer lets the deletion go ahead.
        ScopedMessageBoxRecorder no(platform::MessageBoxAnswer::Cancel);
        frame.DeleteSelected();
        ASSERT_EQ(no->requests().size(), 1u);
        EXPECT_EQ(no->requests()[0].text, "Are you sure to delete selected 2 file(s)? ");
        EXPECT_EQ(no->requests()[0].caption, "Confirm");
    }
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 3);

    selectFirstTwoOfThree();
    ASSERT_TRUE(frame.isCommandEnabled(CMainFrame::kCmdDeleteSelected));
    // The Delete key in either list reaches the command.
    QAction* remove = frame.findChild<QAction*>("command32797");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_TRUE(list->actions().contains(remove));
    // The fixture's recorder did not see the declined question above, so the count is taken here
    // and compared after the deletion.
    const qsizetype boxesBefore = m_boxes->requests().size();
    remove->trigger();

    // The recording whose file stays keeps its row: it is not brought back by the next start's
    // recovery, it simply was not deleted, and the operator is told which.
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 2);
    // Id 1 is gone, id 2 stayed because its file could not be removed, and id 3 was never
    // selected.
    EXPECT_EQ(m_folder.sqlText("SELECT group_concat(nID) FROM RecordData"), "2,3");
    // Two boxes: the question before the deletion and the report after it.
    ASSERT_EQ(m_boxes->requests().size(), boxesBefore + 2);
    EXPECT_EQ(m_boxes->requests().back().text,
        GetLangText("DELETE_KEPT_SOME_ONE").arg(1).arg(2) + "\nID 2: " + GetLangText("DELETE_WHY_FILE"));
    // The comparison above shows that the text is put together from the language table; this one
    // fixes the words the operator reads.
    EXPECT_EQ(m_boxes->requests().back().text, "1 of 2 recordings was not deleted:\nID 2: its file cannot be removed");
    EXPECT_FALSE(QFile::exists(m_folder.filePath("RecData/20260301/a_ID1.wav")));
    EXPECT_TRUE(QFileInfo::exists(m_folder.filePath("RecData/20260301/b_ID2.wav")));
    const QString error = QStringLiteral("Error: Can not delete wave file: %1. Code:010")
                              .arg(m_folder.filePath("RecData/20260301/b_ID2.wav"));
    EXPECT_EQ(m_folder.logCount(error), 1);
    // The file taken away counts no more (and the count never goes below nothing).
    EXPECT_EQ(m_station->usedBytes(), std::max<std::int64_t>(0, usedBefore - 4000));
    // The list must follow the database: the row that was kept is still shown, newest first.
    EXPECT_EQ(ids(recentRows()), (QList<int> { 3, 2 }));
}

TEST_F(MainFrameCommandsTest, DiskReportsColourTheBarAndFillThePane)
{
    startWithDiskReport();
    struct Case {
        std::uint32_t used;
        QRgb colour;
        int percent;
    };
    // The values sit on both sides of the limits: green up to 70, yellow from 71 to 90, red from
    // 91. The last row holds that the pane may show one less than the exact share: 53 of 100 MB is
    // expected as 52%.
    const Case cases[] = {
        { 10, qRgb(0, 153, 0), 10 },
        { 70, qRgb(0, 153, 0), 70 },
        { 71, qRgb(255, 255, 0), 71 },
        { 90, qRgb(255, 255, 0), 90 },
        { 91, qRgb(255, 51, 0), 91 },
        { 53, qRgb(0, 153, 0), 52 },
    };
    SystemSettings settings = m_station->systemSettings();
    // The station's quota is set to the same 100 MB that the reports below are worked out with, so
    // window and report agree.
    settings.quotaMB = 100;
    ASSERT_TRUE(m_station->changeSystemSettings(settings).ok());
    CExtStatusBarProgressCtrl* bar = child<CExtStatusBarProgressCtrl>("diskBar");
    ASSERT_NE(bar, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        // Sends the report directly, so no files of the matching size are needed. The checks
        // follow at once without pumping, so the window has to handle the signal synchronously.
        emit m_station->diskStatusChanged(evaluateDiskStatus(c.used, 100));
        EXPECT_EQ(bar->value(), int(c.used));
        EXPECT_EQ(bar->maximum(), 100);
        const QString text = paneText(3);
        // The pane shows the free space beside the used share: 71 MB used of 100 has to read " 29
        // MB;  71% ".
        EXPECT_TRUE(text.contains(QStringLiteral(" %1 MB;  %2% ").arg(100 - c.used).arg(c.percent)))
            << text.toStdString();
        const QImage picture = bar->grab().toImage();
        // Inside the filled part, clear of the frame.
        const QRgb pixel = picture.pixel(picture.width() / 20 + 3, picture.height() / 2);
        // The three channels are compared one by one, which leaves the alpha value out.
        EXPECT_EQ(qRed(pixel), qRed(c.colour));
        EXPECT_EQ(qGreen(pixel), qGreen(c.colour));
        EXPECT_EQ(qBlue(pixel), qBlue(c.colour));
    }
}

TEST_F(MainFrameCommandsTest, MenusToolbarPanesAndListFontAreInPlace)
{
    addRows({ { "2026-12-15 08:04:05", "", 0, "" } });
    CMainFrame& frame = startWithDiskReport();
    const QList<QAction*> menus = frame.menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    const char* titles[] = { "MENU_VIEW", "MENU_MANI", "MENU_OPT", "MENU_HELP" };
    // Command ids of the four menus from top to bottom, with 0 for a separator. A command added or
    // moved in a menu has to be added or moved here too.
    const QList<QList<int>> items
        = { { 32781, 57665 }, { 32783, 0, 32804, 32805, 0, 32809, 32850, 32830, 0, 32851, 32852, 0, 32853 },
              { 32793, 32794, 0, 32808, 0, 32854 }, { 32831, 0, 57664 } };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menus[i]->text(), GetLangText(titles[i]));
        const QList<QAction*> actions = menus[i]->menu()->actions();
        // Fatal on purpose: the loop below reads both lists with the same index.
        ASSERT_EQ(actions.size(), items[i].size());
        for (int j = 0; j < actions.size(); ++j)
            EXPECT_EQ(actions[j]->isSeparator() ? 0 : actions[j]->data().toInt(), items[i][j]);
    }
    // Collected in the same form as the menus, ids with 0 for separators, so that order and
    // grouping are compared in one step.
    QList<int> tools;
    for (QAction* action : toolBar()->actions()) {
        tools << (action->isSeparator() ? 0 : action->data().toInt());
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull());
            EXPECT_FALSE(action->toolTip().isEmpty());
        }
    }
    // Deleting has its own button beside the sort buttons.
    EXPECT_EQ(tools, (QList<int> { 32783, 0, 32804, 32805, 32797, 0, 32794, 0, 32808, 57664, 57665 }));
    EXPECT_EQ(toolBar()->iconSize(), QSize(24, 24));
    EXPECT_EQ(frame.statusBar()->minimumHeight(), 19);

    // The start time shows whole in its column.
    CNSListCtrl* list = view()->livePage()->list();
    // The column is found by its content, so the test does not depend on where the start time
    // stands. It stays -1 if no cell shows the full text.
    int column = -1;
    for (int c = 0; c < list->model()->columnCount(); ++c) {
        if (list->model()->index(0, c).data().toString() == QStringLiteral("2026-12-15 08:04:05"))
            column = c;
    }
    ASSERT_GE(column, 0);
    // The text needs 8 pixels to spare in the column, measured with the list's own font. A larger
    // list font without a wider column fails here.
    EXPECT_LE(
        list->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-15 08:04:05")) + 8, list->columnWidth(column));
}

TEST_F(MainFrameCommandsTest, OverTheQuotaOldRecordingsAreRecycledAndTheListsFollow)
{
    // A quota of 5 MB, and 3 MB to free in one run. Both are written before the start, because the
    // first disk report already acts on them.
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = '5' WHERE strName = 'Threshold'"));
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = '3' WHERE strName = 'Delete'"));
    QDir(m_folder.path()).mkpath("RecData/20260301");
    // Four files of 2 MB make 8 MB. Removing the oldest frees 2 MB, which is not enough, and the
    // second brings it to 4 MB, so two files and 4 MB remain.
    for (int i = 1; i <= 4; ++i) {
        QFile file(m_folder.filePath(QStringLiteral("RecData/20260301/r_ID%1.wav").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(qsizetype { 2 } * 1048576, 'x'));
    }
    // The row in the middle has no file yet, so row ids and file names drift apart after it:
    // r_ID3.wav belongs to id 4 and r_ID4.wav to id 5.
    addRows({ { "2026-03-01 08:00:00", "", 0, "RecData/20260301/r_ID1.wav" },
        { "2026-03-01 09:00:00", "", 0, "RecData/20260301/r_ID2.wav" },
        { "2026-03-01 10:00:00", "", 0, "tmp" }, // still being stored
        { "2026-03-01 11:00:00", "", 0, "RecData/20260301/r_ID3.wav" },
        { "2026-03-01 12:00:00", "", 0, "RecData/20260301/r_ID4.wav" } });
    startWithDiskReport();
    // The first report finds 8 MB over a 5 MB quota: one run frees more than 3 MB, oldest first.
    ASSERT_TRUE(pumpUntil([&] { return paneText(1) == QStringLiteral("   ") + GetLangText("STATUS_RECYCLED"); }));
    // Nothing of the run is left in flight: an exit quits at once.
    QSignalSpy quit(m_station.get(), &Station::quitReady);
    m_station->requestExit();
    EXPECT_TRUE(pumpUntil([&] { return quit.count() >= 1; }));
    EXPECT_EQ(m_folder.recordingFiles().size(), 2);
    EXPECT_FALSE(QFile::exists(m_folder.filePath("RecData/20260301/r_ID1.wav")));
    EXPECT_FALSE(QFile::exists(m_folder.filePath("RecData/20260301/r_ID2.wav")));
    // A row marked "tmp" belongs to a call whose file is still being made and has to survive the
    // recycling.
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData WHERE strFile = 'tmp'"), 1);
    EXPECT_EQ(ids(recentRows()), (QList<int> { 5, 4, 3 }));
    EXPECT_LE(m_station->usedBytes(), 5 * 1048576);
}

TEST_F(MainFrameCommandsTest, StatusPanelFieldsStayInPlaceWhateverTheState)
{
    CMainFrame& frame = startWithDiskReport();
    // A fixed size keeps the layout's width from changing between the states, so a shift can only
    // come from the panel itself.
    frame.resize(1200, 800);
    QCoreApplication::processEvents();
    const QWidget* clock = child<CFormInfo>("formInfo")->findChild<QWidget*>("currentTime");
    const QWidget* list = child<CFormInfo>("formInfo")->findChild<QWidget*>("noticeList");
    ASSERT_TRUE(clock && list);
    // Two x positions for each state in turn: entries 0 and 1 for Disconnected, 2 and 3 for Idle,
    // 4 and 5 for Recording. The later pairs are compared with the first.
    QList<int> places;
    for (ChannelState state : { ChannelState::Disconnected, ChannelState::Idle, ChannelState::Recording }) {
        child<CFormInfo>("formInfo")->SetChannelState(state);
        // Lets a pending layout run before the positions are read; without it they could still be
        // those of the state before.
        QCoreApplication::processEvents();
        places << clock->x() << list->x();
    }
    EXPECT_EQ(places.mid(2, 2), places.mid(0, 2));
    EXPECT_EQ(places.mid(4, 2), places.mid(0, 2));
}

TEST_F(MainFrameCommandsTest, DeleteFollowsTheSelectionAtOnceOnBothTabs)
{
    addRows({ { "2026-03-01 08:00:00", "", 0, "" }, { "2026-03-01 09:00:00", "", 0, "" },
        { "2026-03-01 10:00:00", "", 0, "" } });
    CMainFrame& frame = startWithDiskReport();
    search([](QDialog& dialog) { setRange(dialog, "2026-03-01 00:00:00", "2026-03-01 23:59:59"); });
    // The Delete key is a shortcut, and Qt delivers shortcuts only in the active window.
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    QAction* remove = frame.findChild<QAction*>("command32797");
    ASSERT_NE(remove, nullptr);
    auto* button = qobject_cast<QToolButton*>(toolBar()->widgetForAction(remove));
    ASSERT_NE(button, nullptr);
    // Reads whether deletion is offered and checks at the same time that the toolbar button and
    // the action agree.
    const auto offered = [&] {
        EXPECT_EQ(button->isEnabled(), remove->isEnabled());
        return remove->isEnabled();
    };
    // visualRect() gives viewport coordinates, so the click has to go to the viewport and not to
    // the list widget around it.
    const auto clickRow = [](CNSListCtrl* list, int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect cell = list->visualRect(list->model()->index(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, cell.center());
    };

    // Both tabs go through the same steps, and each ends with row 1 selected. The checks after the
    // loop build on that.
    for (int tab : { CRFMainView::kRecentTab, CRFMainView::kSearchTab }) {
        SCOPED_TRACE(tab == CRFMainView::kRecentTab ? "recent tab" : "search tab");
        view()->setActiveTab(tab);
        CNSListCtrl* list = view()->activePage()->list();
        list->clearSelection();
        EXPECT_FALSE(offered()) << "nothing selected";

        // A click selects and the command is there at once, no menu opened in between.
        clickRow(list, 0);
        EXPECT_TRUE(offered());
        // The Delete key reaches the command; the operator declines.
        {
            // Declining leaves the rows in place, so the next steps still have their three
            // recordings.
            ScopedMessageBoxRecorder no(platform::MessageBoxAnswer::Cancel);
            QTest::keyClick(list, Qt::Key_Delete);
            ASSERT_EQ(no->requests().size(), 1u);
            EXPECT_EQ(no->requests()[0].text, "Are you sure to delete selected 1 file(s)? ");
        }
        // Ctrl-click on the only selected row clears it.
        clickRow(list, 0, Qt::ControlModifier);
        EXPECT_FALSE(offered());
        clickRow(list, 1);
        EXPECT_TRUE(offered());
    }

    // Each tab has its own selection: the command follows the tab shown.
    view()->searchPage()->list()->clearSelection();
    // The search list was cleared while the recent list kept row 1, so switching tabs alone has to
    // change what is offered.
    view()->setActiveTab(CRFMainView::kRecentTab);
    EXPECT_TRUE(offered());
    view()->setActiveTab(CRFMainView::kSearchTab);
    EXPECT_FALSE(offered());

    // After a deletion the lists are filled again with nothing selected.
    view()->setActiveTab(CRFMainView::kRecentTab);
    ASSERT_TRUE(offered());
    // The fixture's recorder confirms this time, so the one selected recording is deleted.
    remove->trigger();
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 2);
    EXPECT_FALSE(offered());
}

// A settings write the database refuses keeps each dialog open with what was typed, says why,
// and leaves the station running with what is stored.
TEST_F(MainFrameCommandsTest, AFailedSettingsWriteKeepsTheDialogOpenAndTheStationAsStored)
{
    start();
    const SystemSettings before = m_station->systemSettings();
    const QString thresholdBefore = m_folder.sqlText("SELECT strValue FROM SystemConfig WHERE strName = 'Threshold'");
    // The triggers make SQLite abort any update of the two settings tables with a given text.
    // Those texts are looked for later in the message boxes, which shows that the database's own
    // reason reaches the operator.
    ASSERT_TRUE(m_folder.sql("CREATE TRIGGER refuse_system BEFORE UPDATE ON SystemConfig "
                             "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
    ASSERT_TRUE(m_folder.sql("CREATE TRIGGER refuse_device BEFORE UPDATE ON DOraConfig "
                             "BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
    struct Seen {
        bool open = false;
        QString typed;
    };
    // Types, leaves the field, saves, and then notes whether the dialog is still open and what it
    // holds. The focus event is sent by hand because setting the text does not make the field lose
    // focus. The dialog is rejected last: the refused save keeps it open, and the command would
    // otherwise not return.
    const auto saveAndLook = [](QDialog& dialog, QLineEdit* edit, const QString& text, Seen& seen) {
        edit->setText(text);
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &focusOut);
        dialog.findChild<QAbstractButton*>("saveButton")->click();
        seen.open = dialog.isVisible();
        seen.typed = edit->text();
        dialog.reject();
    };

    // Seen starts with open = false, so the checks also fail if the dialog never came up and the
    // function did not run.
    Seen system;
    onNextDialog([&](QDialog& dialog) {
        saveAndLook(dialog, dialog.findChild<QLineEdit*>("quotaEdit"), QStringLiteral("150"), system);
    });
    toolBar()->findChild<QAction*>("command32794")->trigger();
    EXPECT_TRUE(system.open);
    EXPECT_EQ(system.typed, "150");
    ASSERT_FALSE(m_boxes->texts().isEmpty());
    EXPECT_TRUE(m_boxes->texts().last().contains("disk I/O error")) << m_boxes->texts().last().toStdString();
    // Compares the whole settings object, so a value taken over by the running station in spite of
    // the refused write is noticed.
    EXPECT_EQ(m_station->systemSettings(), before);
    EXPECT_EQ(m_folder.sqlText("SELECT strValue FROM SystemConfig WHERE strName = 'Threshold'"), thresholdBefore);

    Seen device;
    onNextDialog([&](QDialog& dialog) {
        saveAndLook(dialog, dialog.findChild<QLineEdit*>("nameEdit"), QStringLiteral("Reception"), device);
    });
    m_frame->EditDeviceSettings();
    EXPECT_TRUE(device.open);
    EXPECT_EQ(device.typed, "Reception");
    EXPECT_TRUE(m_boxes->texts().last().contains("database is locked")) << m_boxes->texts().last().toStdString();
    // Desk is the name that SetUp() stored. Station and database must both still have it.
    EXPECT_EQ(m_station->channels().first().strName, "Desk");
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM DOraConfig WHERE nID = 1"), "Desk");
}

TEST_F(MainFrameCommandsTest, SystemSettingsThroughTheWindowStoreAndRunTheCorrectedValues)
{
    startWithDiskReport();
    enum class Ending { Save, CloseButton, Escape };
    // One round through the settings dialog: what is stored before, what the operator does, what
    // the amount field shows just before the dialog ends, and what is stored afterwards.
    struct Case {
        const char* what;
        const char* threshold; // stored before
        const char* amount;
        const char* typedQuota; // null: left alone
        const char* typedAmount;
        int sliderTo; // 0: left alone
        bool tick;
        Ending ending;
        const char* amountShown;
        const char* savedThreshold;
        const char* savedAmount;
        const char* savedPopUp;
    };
    // A quota below 100 is raised to 100, and the amount per run is held to 95 under a quota of
    // 100. Empty texts become 100 and 1. The pop-up setting is not reset between the cases, so
    // their order matters: the tick in the third turns it on and the tick in the fourth turns it
    // off again.
    const Case cases[] = {
        { "quota 50 becomes 100", "300", "20", "50", nullptr, 0, false, Ending::Save, "20", "100", "20", "0" },
        { "per-run 200 becomes 95 under 100", "100", "10", nullptr, "200", 0, false, Ending::Save, "95", "100", "95",
            "0" },
        { "empty texts save 100 and 1", "", "", nullptr, nullptr, 0, true, Ending::Save, "1", "100", "1", "1" },
        { "5 and 5 save 100 and 5", "5", "5", nullptr, nullptr, 0, true, Ending::Save, "5", "100", "5", "0" },
        { "close button keeps it all", "300", "20", nullptr, nullptr, 500, true, Ending::CloseButton, "20", "300", "20",
            "0" },
        { "Escape keeps it all", "300", "20", "700", "40", 0, true, Ending::Escape, "40", "300", "20", "0" },
    };
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = '0' WHERE strName = 'AutoOnTop'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written behind the running station's back. The amounts expected in the dialog follow
        // these values, so the dialog has to read what is stored when it opens.
        ASSERT_TRUE(m_folder.sql(
            QStringLiteral("UPDATE SystemConfig SET strValue = '%1' WHERE strName = 'Threshold'").arg(c.threshold)));
        ASSERT_TRUE(m_folder.sql(
            QStringLiteral("UPDATE SystemConfig SET strValue = '%1' WHERE strName = 'Delete'").arg(c.amount)));
        // Taken from the station and not from the database, because the two differ here: in the
        // close button case 300 has just been stored while the station still runs with the 100
        // saved by the case before.
        const std::uint32_t quotaBefore = m_station->systemSettings().quotaMB;
        const bool popUpBefore = m_station->systemSettings().popUpOnStart;
        QString amountShown;
        onNextDialog([&c, &amountShown](QDialog& dialog) {
            auto* quota = dialog.findChild<QLineEdit*>("quotaEdit");
            auto* amount = dialog.findChild<QLineEdit*>("deleteEdit");
            if (c.typedQuota) {
                quota->setFocus();
                // Selects all first, so the typed digits replace the old text. Key presses go
                // through the field's own input handling, which setText() would pass by.
                QTest::keyClick(quota, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(quota, QString::fromLatin1(c.typedQuota));
                QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
                QCoreApplication::sendEvent(quota, &focusOut);
            }
            // No focus event is sent for this field, so 200 has to be corrected to 95 by the time
            // the text is read below.
            if (c.typedAmount) {
                QTest::keyClick(amount, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(amount, QString::fromLatin1(c.typedAmount));
            }
            if (c.sliderTo) {
                auto* slider = dialog.findChild<QSlider*>("quotaSlider");
                // Pressing, moving and letting go in this order gives the dialog the same signals
                // as a drag with the mouse.
                slider->setSliderDown(true);
                slider->setValue(c.sliderTo);
                slider->setSliderDown(false);
            }
            if (c.tick)
                dialog.findChild<QCheckBox*>("autoOnTopCheck")->click();
            // Read while the dialog is still open, since its fields may be gone once it has ended.
            amountShown = amount->text();
            switch (c.ending) {
            case Ending::Save:
                dialog.findChild<QAbstractButton*>("saveButton")->click();
                break;
            case Ending::CloseButton:
                dialog.findChild<QAbstractButton*>("closeButton")->click();
                break;
            case Ending::Escape:
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
            }
        });
        // Opens the dialog from the toolbar and returns only after the function above has closed
        // it, so amountShown is filled by then.
        toolBar()->findChild<QAction*>("command32794")->trigger();
        EXPECT_EQ(amountShown, c.amountShown);
        // After Save these are the corrected values; after the close button or Escape they are the
        // ones written at the top of the loop.
        EXPECT_EQ(m_folder.sqlText("SELECT strValue FROM SystemConfig WHERE strName = 'Threshold'"), c.savedThreshold);
        EXPECT_EQ(m_folder.sqlText("SELECT strValue FROM SystemConfig WHERE strName = 'Delete'"), c.savedAmount);
        // The pop-up column is compared with the database only after a save. For the other endings
        // the station's running values are compared with those noted before the dialog.
        if (c.ending == Ending::Save) {
            EXPECT_EQ(m_folder.sqlText("SELECT strValue FROM SystemConfig WHERE strName = 'AutoOnTop'"), c.savedPopUp);
            EXPECT_EQ(m_station->systemSettings().quotaMB, std::uint32_t(std::stoi(c.savedThreshold)));
            EXPECT_EQ(m_station->systemSettings().popUpOnStart, std::string(c.savedPopUp) == "1");
        } else {
            // Stored nothing, and the station runs on as before.
            EXPECT_EQ(m_station->systemSettings().quotaMB, quotaBefore);
            EXPECT_EQ(m_station->systemSettings().popUpOnStart, popUpBefore);
        }
    }
}
