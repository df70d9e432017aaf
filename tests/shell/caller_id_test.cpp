// What the line says about a call (its caller ID, the digits dialled) through the whole
// station: stored with the recording, shown in the list and the panel, found by the number
// search and written to the exported call log.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"
#include "linesignals/LineSounds.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordListController.h"
#include "recorder/views/RecordTableModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <spandsp.h>

using namespace shelltest;
using linetest::operator+=;

namespace {

// Feeds the line's audio to the box one capture buffer at a time.
bool play(testsupport::FakeWaveStream& stream, const linetest::Samples& samples)
{
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        std::vector<std::int16_t> buffer(1600, 0);
        std::copy_n(
            samples.begin() + std::ptrdiff_t(at), std::min<std::size_t>(1600, samples.size() - at), buffer.begin());
        if (!stream.feed(buffer))
            return false;
    }
    return true;
}

linetest::Samples loud(int ms)
{
    linetest::Samples samples;
    for (int i = 0; i < ms / 100; ++i)
        samples += toneBuffer(8000);
    return samples;
}

// Alice Smith's caller ID between two rings, then the call: a second of speech, what is keyed,
// speechMs more, and the quiet after it.
linetest::Samples callerIdThenCall(const linetest::Samples& keyed, int speechMs)
{
    const int bell = ADSI_STANDARD_CLASS;
    linetest::Samples line = linetest::silence(500);
    line += linetest::fskBurst(bell,
        linetest::adsiMessage(bell, CLASS_MDMF_CALLERID,
            { { MCLASS_DATETIME, "12151030" }, { MCLASS_CALLER_NUMBER, "5551234567" },
                { MCLASS_CALLER_NAME, "ALICE SMITH" } }),
        -18);
    line += linetest::silence(2000);
    line += loud(1000);
    line += keyed;
    line += loud(speechMs);
    line += linetest::silence(1200);
    return line;
}

} // namespace

class CallerIdTest : public ScriptedStationTest {
protected:
    MainFrameSettings windowSettings() override
    {
        MainFrameSettings s = ScriptedStationTest::windowSettings();
        s.askFolder = [this](const QString&) { return m_target.path(); };
        return s;
    }

    void SetUp() override
    {
        ScriptedStationTest::SetUp();
        // A VOX level the caller ID burst itself stays under, as the ringing line's quiet does.
        QFile lang(m_folder.filePath("lang.ini"));
        ASSERT_TRUE(lang.open(QIODevice::Append));
        lang.write("\nVL=400\n");
        lang.close();
        LoadLangFile(m_folder.filePath("lang.ini"));
    }
    void TearDown() override
    {
        ScriptedStationTest::TearDown();
        LoadLangFile(QStringLiteral(STATION_DIR "/lang.ini"));
    }

    QTemporaryDir m_target;
};

TEST_F(CallerIdTest, ACallWithItsCallerIdAndDigitsIsStoredShownFoundAndExported)
{
    start();
    auto stream = m_input.stream();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));

    // Between two rings the exchange sends the caller ID; the call follows with speech and a
    // menu choice keyed by the caller.
    const linetest::Samples line = callerIdThenCall(linetest::dtmfTones("42", 100, 400), 500);
    ASSERT_TRUE(play(*stream, line));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));

    EXPECT_EQ(rows(), 1) << "the caller ID burst started no recording of its own";
    EXPECT_EQ(m_folder.sqlText("SELECT strCallerID FROM RecordData"), "5551234567");
    EXPECT_EQ(m_folder.sqlText("SELECT strCallerName FROM RecordData"), "ALICE SMITH");
    EXPECT_EQ(m_folder.sqlText("SELECT strDTMF FROM RecordData"), "42");
    EXPECT_EQ(m_folder.sqlText("SELECT coalesce(strCalleeID, '') FROM RecordData"), "") << "an incoming call";

    auto* view = child<CRFMainView>("mainView");
    QTableView* list = view->livePage()->findChild<QTableView*>("recordList");
    ASSERT_TRUE(pumpUntil([&] { return list->model()->rowCount() == 1; }));
    EXPECT_EQ(cellText(list, 0, RecordTableModel::kColCaller), "5551234567 (ALICE SMITH)");
    EXPECT_EQ(cellText(list, 0, RecordTableModel::kColDialled), "42");

    // Found by a part of the number.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QDateEdit*>("fromDate")->setDate(QDate(2020, 1, 1));
        dialog->findChild<QTimeEdit*>("fromTime")->setTime(QTime(0, 0));
        dialog->findChild<QDateEdit*>("toDate")->setDate(QDate(2030, 1, 1));
        dialog->findChild<QLineEdit*>("numberEdit")->setText("1234");
        dialog->findChild<QAbstractButton*>("searchButton")->click();
    });
    m_frame->OnSearch();
    ASSERT_EQ(view->lists()->searchResults()->records().size(), 1);

    // Exported with the search's results: the file and its line in the call log.
    view->searchPage()->findChild<QTableView*>("recordList")->clearSelection();
    m_frame->ExportRecordings();
    QFile log(m_target.filePath("calllog.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "no call log in the folder";
    const QString csv = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(csv.contains("5551234567")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("ALICE SMITH")) << csv.toStdString();
    const QString file = QFileInfo(m_folder.sqlText("SELECT strFile FROM RecordData")).fileName();
    EXPECT_TRUE(QFile::exists(m_target.filePath(file)));
    EXPECT_TRUE(csv.contains(file));
}

TEST_F(CallerIdTest, DigitsKeyedAtMachinePaceEarlyInTheCallKeepTheCallerIdAndAreStoredAsDigits)
{
    start();
    auto stream = m_input.stream();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));

    // An IVR (or an auto-dialler) keys its digits as fast and as evenly as an exchange sends a
    // DTMF caller ID, ending in '#', within the first seconds of the call.
    const linetest::Samples line = callerIdThenCall(linetest::dtmfTones("1234#", 70, 70), 1500);
    ASSERT_TRUE(play(*stream, line));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));

    EXPECT_EQ(m_folder.sqlText("SELECT strCallerID FROM RecordData"), "5551234567");
    EXPECT_EQ(m_folder.sqlText("SELECT strCallerName FROM RecordData"), "ALICE SMITH");
    EXPECT_EQ(m_folder.sqlText("SELECT strDTMF FROM RecordData"), "1234#");
}
