// Calls kept in trust, through the window as the operator works it: a recording put on hold is
// marked in the list, refused by the delete with the reason and released only when asked
// again, and found by the hold criterion; the playback bar says whether what it plays is
// unchanged and shows where it was paused; the channel pauses by the shortcut, the panel's
// button and the tray; the export offers its proof; and a damaged database is offered anew.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"
#include "support/FakeMediaPlayer.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/CFormPlayback.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordListController.h"
#include "recorder/views/RecordTableModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

class MainFrameEvidenceTest : public ScriptedStationTest {
protected:
    MainFrameSettings windowSettings() override
    {
        MainFrameSettings s = ScriptedStationTest::windowSettings();
        s.media = &m_player;
        s.askFolder = [this](const QString&) { return m_export.path(); };
        return s;
    }
    void started()
    {
        start();
        QObject::connect(m_station.get(), &Station::recordingDigested, m_station.get(),
            [this](int nID, const QString&) { m_digested << nID; });
        ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
        m_list = view()->livePage()->findChild<QTableView*>("recordList");
        ASSERT_NE(m_list, nullptr);
        m_frame->show();
    }
    // A call recorded and digested; it is the list's first row.
    void recorded()
    {
        const int before = int(m_digested.size());
        ASSERT_TRUE(call(2));
        ASSERT_TRUE(pumpUntil([&] { return m_digested.size() == before + 1; }));
        ASSERT_TRUE(pumpUntil([&] { return m_list->model()->rowCount() == before + 1; }));
    }
    CRFMainView* view() const { return child<CRFMainView>("mainView"); }
    CFormPlayback* playbackBar() const { return child<CFormPlayback>("playbackBar"); }
    QLabel* mark() const { return playbackBar()->findChild<QLabel*>("integrityMark"); }
    QAction* command(int id) const { return m_frame->findChild<QAction*>(QStringLiteral("command%1").arg(id)); }
    void selectRow(int row)
    {
        m_list->setFocus();
        m_list->selectionModel()->select(
            m_list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void playRow(int row)
    {
        const QRect cell = m_list->visualRect(m_list->model()->index(row, 1));
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The padlock in the row's hold column.
    bool held(int row) const
    {
        return !m_list->model()->index(row, RecordTableModel::kColHold).data(Qt::DecorationRole).isNull();
    }
    QString file(int row) const
    {
        return m_station->recordingPath(view()->lists()->recent()->records().at(row).strFile);
    }

    testsupport::FakeMediaPlayer m_player;
    QTemporaryDir m_export;
    QTableView* m_list = nullptr;
    QList<int> m_digested;
};

void onNextDialog(const std::function<void(QDialog&)>& fill)
{
    QTimer::singleShot(0, [fill] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no dialog came up";
            return;
        }
        fill(*dialog);
    });
}

} // namespace

TEST_F(MainFrameEvidenceTest, AHeldRecordingIsMarkedRefusedByTheDeleteReleasedWhenAskedAgainAndFound)
{
    started();
    recorded();
    recorded();
    selectRow(1);
    ASSERT_TRUE(command(CMainFrame::kCmdHold)->isEnabled());
    EXPECT_FALSE(command(CMainFrame::kCmdRelease)->isEnabled()) << "nothing selected is held";
    command(CMainFrame::kCmdHold)->trigger();
    ASSERT_TRUE(pumpUntil([&] { return held(1); }));
    EXPECT_EQ(m_list->model()->index(1, RecordTableModel::kColHold).data(Qt::ToolTipRole), GetLangText("LIST_HELD"));
    EXPECT_FALSE(held(0));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData WHERE nHold = 1"), 1);
    EXPECT_TRUE(command(CMainFrame::kCmdRelease)->isEnabled());

    // The delete goes no further than saying why.
    m_frame->DeleteSelected();
    EXPECT_EQ(m_boxes->texts().value(0), GetLangText("LIST_HELD_NOT_DELETED").arg(1));
    EXPECT_EQ(rows(), 2);

    // Found by the hold criterion alone.
    onNextDialog([](QDialog& dialog) {
        dialog.findChild<QDateEdit*>("fromDate")->setDate(QDate(2020, 1, 1));
        dialog.findChild<QTimeEdit*>("fromTime")->setTime(QTime(0, 0));
        dialog.findChild<QDateEdit*>("toDate")->setDate(QDate(2030, 1, 1));
        dialog.findChild<QCheckBox*>("holdCheck")->setChecked(true);
        dialog.findChild<QAbstractButton*>("searchButton")->click();
    });
    m_frame->OnSearch();
    ASSERT_EQ(view()->lists()->searchResults()->records().size(), 1);
    EXPECT_TRUE(view()->lists()->searchResults()->records()[0].bHold);
    view()->setActiveTab(CRFMainView::kRecentTab);

    // A release is asked again; cancelled, the hold stays.
    selectRow(1);
    m_boxes->setAnswer(platform::MessageBoxAnswer::Cancel);
    command(CMainFrame::kCmdRelease)->trigger();
    EXPECT_EQ(m_boxes->texts().last(), GetLangText("LIST_RELEASE_ASK").arg(1));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData WHERE nHold = 1"), 1);
    m_boxes->setAnswer(platform::MessageBoxAnswer::Ok);
    command(CMainFrame::kCmdRelease)->trigger();
    ASSERT_TRUE(pumpUntil([&] { return !held(1); }));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData WHERE nHold = 1"), 0);
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: record 1 put on legal hold", "MAIN_MSG: record 1 released from legal hold" }));
}

// What the operator plays is checked against the digest recorded when it was stored: a byte
// changed since, or the row gone, is a warning that cannot be missed.
TEST_F(MainFrameEvidenceTest, TheBarSaysWhetherTheRecordingPlayedIsUnchangedAndWarnsWhenNot)
{
    started();
    recorded();
    playRow(0);
    ASSERT_EQ(m_player.m_plays.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return mark()->text() == GetLangText("PLAY_UNCHANGED"); }));
    EXPECT_TRUE(mark()->toolTip().contains(view()->lists()->recent()->records()[0].strSha256));
    EXPECT_FALSE(mark()->styleSheet().contains("#c00000"));
    m_player.finish();

    QFile recording(file(0));
    ASSERT_TRUE(recording.open(QIODevice::ReadWrite));
    ASSERT_TRUE(recording.seek(200));
    ASSERT_EQ(recording.write("x", 1), 1);
    recording.close();
    playRow(0);
    ASSERT_TRUE(pumpUntil([&] { return mark()->text() == GetLangText("PLAY_CHANGED"); }));
    EXPECT_TRUE(mark()->styleSheet().contains("#c00000"));
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: record 1 has changed since it was recorded"), 1);

    // Its row deleted behind the station's back, while the list still shows it.
    m_player.finish();
    ASSERT_TRUE(m_folder.sql("DELETE FROM RecordData WHERE nID = 1"));
    playRow(0);
    ASSERT_TRUE(pumpUntil([&] { return mark()->text() == GetLangText("PLAY_CHECK_MISSING"); }));
    EXPECT_TRUE(mark()->styleSheet().contains("#c00000"));
}

// The shortcut pauses the channel shown, the panel's button resumes it, and so does the tray;
// the panel says "paused" meanwhile, and the bar shows the paused spans on its slider.
TEST_F(MainFrameEvidenceTest, PausedByTheShortcutTheButtonAndTheTrayTheBarShowsWhere)
{
    started();
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    auto stream = m_input.stream();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->feed(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Recording; }));
    auto* panel = child<CFormInfo>("formInfo");
    auto* stateText = panel->findChild<QLabel*>("stateText");
    auto* pauseButton = panel->findChild<QPushButton*>("pauseButton");
    ASSERT_TRUE(pumpUntil([&] { return pauseButton->isVisible(); }));
    EXPECT_EQ(pauseButton->text(), GetLangText("INFO_PAUSE_BTN"));

    QTest::keyClick(m_frame.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(stream->feed(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return m_station->isChannelPaused(1); }));
    EXPECT_EQ(stateText->text(), GetLangText("INFO_PAUSED"));
    EXPECT_EQ(pauseButton->text(), GetLangText("INFO_RESUME_BTN"));
    EXPECT_EQ(command(CMainFrame::kCmdPauseRecording)->text(), GetLangText("MENU_MANI_RESUME"));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(stream->feed(kLoud));
    pauseButton->click();
    ASSERT_TRUE(stream->feed(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return !m_station->isChannelPaused(1); }));
    EXPECT_EQ(stateText->text(), GetLangText("INFO_RECORDING"));

    // The tray offers the channel recording now, under its name.
    QMenu* tray = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("trayMenu"))
            tray = qobject_cast<QMenu*>(widget);
    }
    ASSERT_NE(tray, nullptr);
    emit tray->aboutToShow();
    QAction* item = nullptr;
    for (QAction* action : tray->actions()) {
        if (action->data().toInt() == CMainFrame::kCmdPauseChannel + 1)
            item = action;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), GetLangText("TRAY_PAUSE").arg("ZEV100"));
    item->trigger();
    ASSERT_TRUE(stream->feed(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return m_station->isChannelPaused(1); }));
    ASSERT_TRUE(stream->feed(kLoud));
    emit tray->aboutToShow();
    QStringList trayTexts;
    for (QAction* action : tray->actions())
        trayTexts << action->text();
    EXPECT_TRUE(trayTexts.contains(GetLangText("TRAY_RESUME").arg("ZEV100"))) << trayTexts.join('|').toStdString();

    for (int i = 0; i < kStopBuffers; ++i)
        ASSERT_TRUE(stream->feed(kSilent));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    ASSERT_TRUE(pumpUntil([&] { return m_list->model()->rowCount() == 1; }));
    const QString pauses = view()->lists()->recent()->records()[0].strPauses;
    EXPECT_TRUE(pauses.startsWith("100:500;700:")) << pauses.toStdString();
    playRow(0);
    auto* slider = playbackBar()->findChild<CMySliderControl*>("1050");
    ASSERT_EQ(slider->markedSpans().size(), 2u);
    EXPECT_EQ(slider->markedSpans()[0], (std::pair<std::int64_t, std::int64_t> { 100, 600 }));
    EXPECT_TRUE(slider->toolTip().startsWith(GetLangText("PLAY_PAUSED_TIP").arg("00:00–00:01")))
        << slider->toolTip().toStdString();
}

TEST_F(MainFrameEvidenceTest, ExportWithProofWritesTheProofBesideTheFiles)
{
    started();
    recorded();
    selectRow(0);
    command(CMainFrame::kCmdExportWithProof)->trigger();
    const QString said = m_boxes->texts().value(0);
    EXPECT_TRUE(said.startsWith(GetLangCount("EXPORT_PROOF_DONE", 1).arg(1).arg(1).left(8))) << said.toStdString();
    for (const char* name :
        { "SHA256SUMS", "SHA256SUMS.minisig", "chain.tsv", "station.pub", "README.txt", "calllog.csv" })
        EXPECT_TRUE(QFile::exists(m_export.filePath(name))) << name;
}

// Found unusable at the start and left as it was, the database is offered anew where the
// operator looks: the status panel and the Options menu.
TEST_F(MainFrameEvidenceTest, ADamagedDatabaseIsOfferedAnewFromThePanel)
{
    ASSERT_TRUE(QFile::resize(m_folder.filePath("DOraData.fdb"), 4096));
    m_boxes->setAnswer(platform::MessageBoxAnswer::No);
    started();
    auto* panel = child<CFormInfo>("formInfo");
    auto* offer = panel->findChild<QPushButton*>("freshDatabaseButton");
    ASSERT_TRUE(pumpUntil([&] { return !m_boxes->texts().isEmpty(); })) << "asked at the start";
    ASSERT_TRUE(pumpUntil([&] { return !offer->isHidden(); }));
    EXPECT_FALSE(panel->findChild<QLabel*>("databaseAlarm")->isHidden());
    EXPECT_TRUE(m_frame->isCommandEnabled(CMainFrame::kCmdFreshDatabase));

    m_boxes->setAnswer(platform::MessageBoxAnswer::Yes);
    offer->click();
    ASSERT_TRUE(pumpUntil([&] { return !m_station->isDatabaseBroken(); }));
    ASSERT_TRUE(pumpUntil([&] { return offer->isHidden(); }));
    EXPECT_FALSE(m_frame->isCommandEnabled(CMainFrame::kCmdFreshDatabase));
}
