// An archive that cannot be reached is no silent count of what waits: the status bar says so
// and since when, with why as its tooltip, a balloon tells it once, and "Send now" tries again
// at once.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"
#include "archive/ArchiveTestSupport.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/ExtStatusControlBar.h"

#include <QAction>
#include <QDateTime>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace shelltest;
using namespace std::chrono_literals;

class ArchiveOutageTest : public ScriptedStationTest {
protected:
    void TearDown() override
    {
        // The base resets the window first; the variable goes only after that, so the next test
        // starts without an archive address.
        ScriptedStationTest::TearDown();
        qunsetenv("ZEV100RS_ARCHIVE");
    }
    StationSettings settings() override
    {
        StationSettings s = ScriptedStationTest::settings();
        // Only "Send now" brings the archive back within the test.
        s.archive.retryBase = 1h;
        s.archive.retryLimit = 1h;
        s.archive.pollPeriod = 100ms;
        return s;
    }
    QString archivePane() const
    {
        auto* bar = child<CExtStatusControlBar>("statusBar");
        return bar->ReadPane(0)->text;
    }
    // Asks for the tooltip as a resting mouse would: a help event at the centre of pane 0.
    // sendEvent() returns after the bar has handled it, so QToolTip can be read at once; an empty
    // string means no tip is showing.
    QString archiveTooltip() const
    {
        auto* bar = child<CExtStatusControlBar>("statusBar");
        const QPoint at = bar->paneRect(0).center();
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QCoreApplication::sendEvent(bar, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

TEST_F(ArchiveOutageTest, TheStatusBarSaysSinceWhenABalloonTellsOnceAndSendNowTriesAgain)
{
    archivetest::OwnServer server;
    ASSERT_TRUE(server.started());
    // Started once and then stopped before the window exists, so there is a real connection string
    // that nothing answers, and the outage begins at kStart.
    ASSERT_TRUE(server.down());
    qputenv("ZEV100RS_ARCHIVE", server.connection().toUtf8());
    CMainFrame& frame = start();
    // Counts only what is reported after start() has returned.
    QSignalSpy told(&frame, &CMainFrame::eventReported);
    QAction* sendNow = frame.findChild<QAction*>(QStringLiteral("command%1").arg(CMainFrame::kCmdArchiveSendNow));
    ASSERT_NE(sendNow, nullptr);

    // Away from the start: since then, on the station's clock.
    ASSERT_TRUE(pumpUntil([&] { return !m_station->archiveStatus().reachable; }));
    EXPECT_EQ(m_station->archiveStatus().since, kStart);
    const QString since = QDateTime::fromSecsSinceEpoch(kStart).toString("HH:mm");
    ASSERT_TRUE(call(2));
    ASSERT_TRUE(pumpUntil([&] { return rows() == 1 && m_station->archiveWaiting() == 1; }));
    // Pumped rather than compared once, because the pane's text may follow the station's count a
    // little later. The arguments are the time since when, then the number waiting.
    ASSERT_TRUE(pumpUntil([&] { return archivePane() == GetLangText("STATUS_ARCHIVE_UNREACHABLE").arg(since).arg(1); }))
        << archivePane().toStdString();
    EXPECT_FALSE(archiveTooltip().isEmpty()) << "why, as the connection said it";
    EXPECT_EQ(archiveTooltip(), m_station->archiveStatus().problem);
    // Counts the reports that contain the text's part before its first %1, since the filled-in
    // values vary: "Lost since %1" would be looked for as "Lost since ". A text that began with %1
    // would leave an empty part, which matches every report.
    const auto balloons = [&](const char* key) {
        int n = 0;
        const QString text = GetLangText(key).section(QStringLiteral("%1"), 0, 0);
        for (const QList<QVariant>& report : told)
            n += report.at(0).toString().contains(text) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(balloons("TRAY_ARCHIVE_LOST"), 1);
    EXPECT_TRUE(sendNow->isEnabled());

    // A second call meanwhile: counted, not told again.
    ASSERT_TRUE(call(2));
    ASSERT_TRUE(pumpUntil([&] { return m_station->archiveWaiting() == 2; }));
    // The time stays that of the first failure while the number goes from 1 to 2.
    ASSERT_TRUE(
        pumpUntil([&] { return archivePane() == GetLangText("STATUS_ARCHIVE_UNREACHABLE").arg(since).arg(2); }));
    EXPECT_EQ(balloons("TRAY_ARCHIVE_LOST"), 1);

    ASSERT_TRUE(server.up());
    // With the retry times at an hour, only this trigger can explain the archive being reached
    // again within the wait.
    sendNow->trigger();
    ASSERT_TRUE(pumpUntil([&] { return m_station->archiveWaiting() == 0 && m_station->archiveStatus().reachable; }));
    EXPECT_EQ(archivePane(), GetLangText("STATUS_ARCHIVE_SENT"));
    EXPECT_EQ(balloons("TRAY_ARCHIVE_BACK"), 1);
    EXPECT_FALSE(sendNow->isEnabled()) << "nothing waits";
}
