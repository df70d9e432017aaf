// The search dialog reaches the central archive: a call another station archived is found,
// shown with its station, and played from its fetched audio; it cannot be edited or deleted here.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"
#include "archive/ArchiveTestSupport.h"
#include "support/FakeMediaPlayer.h"

#include "recorder/archive/ArchiveClient.h"
#include "recorder/common/LangTable.h"
#include "recorder/views/CFormPlayback.h"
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
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Gives empty bytes when the file cannot be opened, so a comparison with real audio fails instead
// of stopping the test.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ArchiveSearchTest : public ScriptedStationTest {
protected:
    void SetUp() override
    {
        ScriptedStationTest::SetUp();
        // Set here, before a test calls start(), so that the window comes up with the archive; a
        // test that wants none unsets it first.
        qputenv("ZEV100RS_ARCHIVE", m_archive.connection().toUtf8());
    }
    void TearDown() override
    {
        ScriptedStationTest::TearDown();
        qunsetenv("ZEV100RS_ARCHIVE");
    }
    MainFrameSettings windowSettings() override
    {
        MainFrameSettings s = ScriptedStationTest::windowSettings();
        // The window gets only a pointer. The player is a member of the fixture and the window is
        // reset in TearDown(), so the player outlives it.
        s.media = &m_player;
        return s;
    }
    // Asks the search dialog for the archive's calls with the number.
    void searchArchive(const QString& number, bool offered = true)
    {
        // OnSearch() runs the dialog modally and returns only when it closes, so the answers are
        // queued beforehand and run inside the dialog's own event loop. The values are captured by
        // copy. A failed ASSERT in here leaves only the lambda, not the test.
        QTimer::singleShot(0, [number, offered] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // A range wide enough for the uploaded calls of May 2024, so that the number alone
            // decides what is found.
            dialog->findChild<QDateEdit*>("fromDate")->setDate(QDate(2020, 1, 1));
            dialog->findChild<QTimeEdit*>("fromTime")->setTime(QTime(0, 0));
            dialog->findChild<QDateEdit*>("toDate")->setDate(QDate(2030, 1, 1));
            dialog->findChild<QLineEdit*>("numberEdit")->setText(number);
            auto* archive = dialog->findChild<QCheckBox*>("archiveCheck");
            EXPECT_EQ(archive->isVisible(), offered);
            // Ticked even when the box is not offered, so the test without an archive also shows
            // that a hidden tick brings no results.
            archive->setChecked(true);
            dialog->findChild<QAbstractButton*>("searchButton")->click();
        });
        m_frame->OnSearch();
    }

    archivetest::ScratchDatabase m_archive;
    testsupport::FakeMediaPlayer m_player;
};

TEST_F(ArchiveSearchTest, FindsAndPlaysACallAnotherStationArchived)
{
    // Another desk's call, in the archive only; the same number as a local row.
    archive::ArchiveClient desk;
    ASSERT_TRUE(desk.open(m_archive.connection()));
    archive::ArchiveClient::Upload other;
    // The key is station, number and start time. Number 1 is also that of the local recording made
    // below, so only the station's name and the start tell the two apart.
    other.recording.key
        = { QStringLiteral("desk-7"), 1, QDateTime(QDate(2024, 5, 6), QTime(10, 0)).toSecsSinceEpoch() };
    other.recording.lengthSeconds = 60;
    other.recording.channelName = QStringLiteral("Sales");
    other.recording.callerId = QStringLiteral("5551234567");
    other.recording.format = QStringLiteral("wav");
    other.audio = archivetest::audioBytes(7);
    // Stored before the window starts, through a client of its own, so the station under test has
    // no part in making this call.
    ASSERT_TRUE(desk.upsert({ other }));
    start();
    ASSERT_TRUE(call(2)) << "a local recording numbered 1 too";

    // A part from the middle of 5551234567 is enough to find it.
    searchArchive(QStringLiteral("1234"));
    auto* view = child<CRFMainView>("mainView");
    RecordTableModel* results = view->lists()->searchResults();
    // The archive's answer comes in after OnSearch() has returned, so the list is pumped until the
    // row is there.
    ASSERT_TRUE(pumpUntil([&] { return results->records().size() == 1; }));
    const CRecordData found = results->records().first();
    EXPECT_EQ(found.strStation, QStringLiteral("desk-7"));
    QTableView* list = view->searchPage()->findChild<QTableView*>("recordList");
    EXPECT_EQ(cellText(list, 0, RecordTableModel::kColName), QStringLiteral("desk-7: Sales"));
    EXPECT_EQ(cellText(list, 0, RecordTableModel::kColCaller), QStringLiteral("5551234567"));

    auto* bar = child<CFormPlayback>("playbackBar");
    bar->controller().playRecord(found, true);
    // The audio has to be fetched into a file first; the player is asked to play only once that is
    // done.
    ASSERT_TRUE(pumpUntil([&] { return m_player.m_plays.size() == 1; }));
    EXPECT_EQ(fileBytes(m_player.m_plays[0].path), other.audio)
        << "the fetched audio plays: " << m_player.m_plays[0].path.toStdString();
    // The ending follows the format stored with the recording, "wav" here.
    EXPECT_TRUE(m_player.m_plays[0].path.endsWith(QStringLiteral(".wav")));
    EXPECT_FALSE(bar->findChild<QAbstractButton*>("1079")->isEnabled()) << "no memo for another station's call";

    // Deleting it here touches neither the archive nor the local row with the same number.
    const RecordingDeletion outcome = m_station->deleteRecordings({ found });
    ASSERT_EQ(outcome.notDeleted.size(), 1);
    EXPECT_EQ(outcome.notDeleted[0].reason, RecordingDeletion::Reason::InArchive);
    EXPECT_EQ(rows(), 1);
}

TEST_F(ArchiveSearchTest, WithoutAnArchiveTheDialogDoesNotOfferIt)
{
    // Undoes what SetUp() set, and must come before start().
    qunsetenv("ZEV100RS_ARCHIVE");
    start();
    searchArchive(QStringLiteral("1"), false);
    EXPECT_TRUE(child<CRFMainView>("mainView")->lists()->searchResults()->records().isEmpty());
}

// The archive's results say where they come from, show who called, fit "station: name", and
// cannot be deleted here: the command is off, and Delete asks nothing.
TEST_F(ArchiveSearchTest, ArchiveResultsNameTheArchiveAndTheCallerAndCannotBeDeleted)
{
    archive::ArchiveClient desk;
    ASSERT_TRUE(desk.open(m_archive.connection()));
    archive::ArchiveClient::Upload other;
    // The long station name makes "station: name" wider than a short local name would be, which
    // the column width check below depends on.
    other.recording.key = { QStringLiteral("reception-desk-with-a-long-name"), 3,
        QDateTime(QDate(2024, 5, 6), QTime(11, 0)).toSecsSinceEpoch() };
    other.recording.lengthSeconds = 30;
    other.recording.channelName = QStringLiteral("Front line");
    other.recording.callerId = QStringLiteral("5559876");
    other.recording.callerName = QStringLiteral("ALICE SMITH");
    other.recording.format = QStringLiteral("wav");
    other.audio = archivetest::audioBytes(3);
    ASSERT_TRUE(desk.upsert({ other }));
    CMainFrame& frame = start();

    // The caller's name is found by the number field too.
    searchArchive(QStringLiteral("alice"));
    auto* view = child<CRFMainView>("mainView");
    ASSERT_TRUE(pumpUntil([&] { return view->lists()->searchResults()->records().size() == 1; }));
    QTableView* list = view->searchPage()->findChild<QTableView*>("recordList");
    EXPECT_EQ(cellText(list, 0, RecordTableModel::kColCaller), QStringLiteral("5559876 (ALICE SMITH)"));
    const QString device = cellText(list, 0, RecordTableModel::kColName);
    EXPECT_EQ(device, QStringLiteral("reception-desk-with-a-long-name: Front line"));
    // Measured with the list's own font: the column must be at least as wide as the whole text, so
    // that nothing is cut off.
    EXPECT_GE(list->columnWidth(RecordTableModel::kColName), list->fontMetrics().horizontalAdvance(device));
    EXPECT_EQ(view->findChild<QTabWidget*>("recordTabs")->tabText(CRFMainView::kSearchTab),
        GetLangText("LIST_SEARCHED_ARCHIVE") + " (1)");

    // With a row selected, the command can be off only because of what the row is, not because
    // nothing is selected.
    list->selectRow(0);
    EXPECT_FALSE(frame.isCommandEnabled(CMainFrame::kCmdDeleteSelected));
    QAction* remove = frame.findChild<QAction*>(QStringLiteral("command%1").arg(CMainFrame::kCmdDeleteSelected));
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());
    const std::size_t boxes = m_boxes->requests().size();
    // Called directly, past the disabled action, so the method has to turn the archive's row away
    // itself before it asks anything. The number of boxes is compared with the one taken just
    // before.
    frame.DeleteSelected();
    EXPECT_EQ(m_boxes->requests().size(), boxes) << "no \"Are you sure\" for what cannot be deleted";

    // A search of this station's own gives the tab its own title again.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QCheckBox*>("archiveCheck")->setChecked(false);
        dialog->findChild<QAbstractButton*>("searchButton")->click();
    });
    frame.OnSearch();
    // Only the title before " (" is compared, so "Title (2)" counts as "Title" and the number of
    // local results does not matter.
    EXPECT_EQ(view->findChild<QTabWidget*>("recordTabs")->tabText(CRFMainView::kSearchTab).section(" (", 0, 0),
        GetLangText("LIST_SEARCHED_TITLE"));
}
