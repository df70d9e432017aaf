// The window's own texts beyond the product's: counts in their singular and plural forms, the
// export's title, what closing the window says, and the tray's word on which boxes record.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"

#include "recorder/common/LangTable.h"
#include "recorder/shell/SystemTray.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shelltest;

class MainFrameTextsTest : public ScriptedStationTest {
protected:
    MainFrameSettings windowSettings() override
    {
        MainFrameSettings s = ScriptedStationTest::windowSettings();
        s.trayAvailable = true;
        s.askFolder = [this](const QString& title) {
            m_titles << title;
            return m_target.path();
        };
        s.guideFolder = m_guideFolder;
        s.openDocument = [this](const QString& path) {
            m_opened << path;
            return true;
        };
        return s;
    }
    void addRows(int n, int withFiles)
    {
        for (int i = 1; i <= n; ++i) {
            const QString file = QStringLiteral("RecData/r%1_ID%1.wav").arg(i);
            ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO RecordData (strStartTime, strFile) VALUES "
                                                    "('2026-03-01 08:00:0%1', '%2')")
                                         .arg(i)
                                         .arg(file)));
            if (i <= withFiles) {
                ASSERT_TRUE(QDir(m_folder.path()).mkpath("RecData"));
                QFile audio(m_folder.filePath(file));
                ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
                audio.write("RIFF");
            }
        }
    }

    QTemporaryDir m_target;
    QStringList m_titles;
    QString m_guideFolder = QStringLiteral(STATION_DIR "/guide");
    QStringList m_opened;
};

// The export's result counts its recordings as the language counts them, and its folder dialog
// is titled as the command without the menu's mnemonic and dots.
TEST_F(MainFrameTextsTest, TheExportSaysHowManyInTheRightFormUnderItsTitle)
{
    addRows(3, 2);
    CMainFrame& frame = start();
    CNSListCtrl* list = frame.findChild<CRFMainView*>("mainView")->livePage()->list();
    const struct {
        QList<int> rows;
        QString said;
    } cases[] = {
        { { 0 }, QStringLiteral("Copied 0 of 1 recording, with its call log (calllog.csv), to %1") },
        { { 2 }, QStringLiteral("Copied 1 of 1 recording, with its call log (calllog.csv), to %1") },
        { { 0, 1, 2 }, QStringLiteral("Copied 2 of 3 recordings, with their call log (calllog.csv), to %1") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        list->clearSelection();
        for (int row : c.rows)
            list->selectionModel()->select(
                list->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        frame.ExportRecordings();
        ASSERT_FALSE(m_boxes->requests().empty());
        EXPECT_EQ(
            m_boxes->requests().back().text.section('\n', 0, 0), c.said.arg(QDir::toNativeSeparators(m_target.path())));
    }
    EXPECT_EQ(m_titles.value(0), "Export") << "the menu's \"&Export...\"";
}

// The first close says the station goes on recording in the tray; later ones say nothing.
TEST_F(MainFrameTextsTest, ClosingTheWindowTellsOnceThatRecordingGoesOn)
{
    CMainFrame& frame = start();
    QSignalSpy told(&frame, &CMainFrame::eventReported);
    frame.close();
    EXPECT_TRUE(frame.isHidden());
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(told.at(0).at(0).toString().endsWith(GetLangText("TRAY_KEEPS_RECORDING")));
    frame.show();
    frame.close();
    EXPECT_TRUE(frame.isHidden());
    EXPECT_EQ(told.count(), 1);
}

// With several boxes the tray's tooltip names those that record; with one, as it always was.
TEST_F(MainFrameTextsTest, TheTrayTooltipNamesTheBoxesThatRecord)
{
    ASSERT_TRUE(m_folder.sql("INSERT INTO DOraConfig (nID, strName, nRecStopDelaySec, nChannel, strDeviceId) "
                             "VALUES (2, 'Back office', 1, 2, 'box-2'), (3, 'Hall', 1, 3, 'box-3')"));
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET strDeviceId = 'box-1', strName = 'Front desk' WHERE nID = 1"));
    m_input.setDevices({ "USB Audio Device@box-1", "USB Audio Device@box-2", "USB Audio Device@box-3" });
    CMainFrame& frame = start();
    ASSERT_TRUE(pumpUntil([&] {
        return state(1) == ChannelState::Idle && state(2) == ChannelState::Idle && state(3) == ChannelState::Idle;
    }));
    const auto stream = [this](int box) {
        std::shared_ptr<testsupport::FakeWaveStream> found;
        for (int n = 0; m_input.stream(n); ++n)
            if (m_input.stream(n)->deviceIndex() == box - 1)
                found = m_input.stream(n);
        return found;
    };
    EXPECT_EQ(frame.tray()->tooltipText(), CSystemTray::kTooltip + "\n" + GetLangText("INFO_IDLE").trimmed());
    for (int box : { 2, 3 }) {
        ASSERT_TRUE(stream(box)->feed(kLoud));
        ASSERT_TRUE(pumpUntil([&] { return state(box) == ChannelState::Recording; }));
    }
    EXPECT_EQ(frame.tray()->tooltipText(),
        CSystemTray::kTooltip + "\n" + GetLangText("INFO_RECORDING").trimmed() + "\nRecording: Back office, Hall");
}

// The export's call log has the lists' columns under their headings, each row as the list shows
// it (the record's ID and its device too), then the name of the copy.
TEST_F(MainFrameTextsTest, TheCallLogHasTheListsColumns)
{
    addRows(2, 2);
    ASSERT_TRUE(m_folder.sql("UPDATE RecordData SET strName = 'Front desk', strCallerID = '5551234', strCallerName = "
                             "'ALICE', strDTMF = '12#', nTimeLength = 3725, nMark = 1, nHold = 1 WHERE nID = 1"));
    ASSERT_TRUE(m_folder.sql("UPDATE RecordData SET strName = 'Hall', strCalleeID = '0301111', strDTMF = '0301111*9' "
                             "WHERE nID = 2"));
    CMainFrame& frame = start();
    CNSListCtrl* list = frame.findChild<CRFMainView*>("mainView")->livePage()->list();
    list->selectAll();
    frame.ExportRecordings();
    QFile log(m_target.filePath("calllog.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).remove(QChar(0xfeff)).split("\r\n");
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "ID,Device,Start time,Length,Format,Mark,Memo,Caller,Dialled,Hold,File name");
    // The list's order: newest first. The dialled number is the callee's, else the digits.
    EXPECT_EQ(lines[1], "2,Hall,2026-03-01 08:00:02,0:00:00,wav,,,,0301111,,r2_ID2.wav");
    EXPECT_EQ(lines[2], "1,Front desk,2026-03-01 08:00:01,1:02:05,wav,Marked,,5551234 (ALICE),12#,On hold,r1_ID1.wav");
}

// Help opens the user guide in the window's language; each page covers what it should.
TEST_F(MainFrameTextsTest, HelpOpensTheUserGuideInTheWindowsLanguage)
{
    const struct {
        const char* languageFile;
        const char* page;
    } cases[] = { { "lang_en.ini", "guide_en.html" }, { "lang_zh_CN.ini", "guide_zh_CN.html" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        LoadLangFile(QStringLiteral(STATION_DIR "/") + QLatin1String(c.languageFile));
        CMainFrame& frame = start();
        QAction* guide = frame.findChild<QAction*>(QStringLiteral("command%1").arg(CMainFrame::kCmdUserGuide));
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(guide->shortcut(), QKeySequence(QKeySequence::HelpContents));
        m_opened.clear();
        guide->trigger();
        ASSERT_EQ(m_opened.size(), 1);
        EXPECT_EQ(QFileInfo(m_opened[0]).fileName(), QLatin1String(c.page));
        QFile page(m_opened[0]);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QByteArray html = page.readAll();
        for (const char* topic : { "recording", "boxes", "search", "export", "archive", "keyboard" })
            EXPECT_TRUE(html.contains(QByteArray("id=\"") + topic + '"')) << topic;
    }
    LoadLangFile(m_folder.filePath("lang.ini"));

    // Not installed: said, with where it belongs.
    m_guideFolder = m_target.filePath("no-guide");
    CMainFrame& frame = start();
    m_opened.clear();
    frame.OpenUserGuide();
    EXPECT_TRUE(m_opened.isEmpty());
    ASSERT_FALSE(m_boxes->requests().empty());
    EXPECT_TRUE(m_boxes->requests().back().text.startsWith("The user guide is not installed"));
}
