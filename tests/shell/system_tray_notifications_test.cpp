#include "recorder/shell/SystemTray.h"

#include "platform/DesktopNotifications.h"
#include "recorder/views/ViewIcons.h"
#include "support/EventLoop.h"
#include "support/bus/NotificationBus.h"

#include <QMainWindow>

#include <gtest/gtest.h>

namespace {

using testsupport::FakeNotificationServer;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using namespace std::chrono_literals;

// The tray's event reports, on a desktop with a notification server.
class SystemTrayNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_bus.address().isEmpty()) << m_bus.error().toStdString();
        ASSERT_TRUE(m_server.registerService());
        m_tray.useNotifications(platform::DesktopNotifications::onBus(
            m_bus.address(), { CSystemTray::kTooltip, "com.kalmiro.ZEV100RS", "com.kalmiro.ZEV100RS" }));
    }

    testsupport::PrivateBus m_bus;
    FakeNotificationServer m_server { m_bus.address(), { "body" } };
    QMainWindow m_window;
    CSystemTray m_tray;
};

TEST_F(SystemTrayNotificationsTest, EventReportIsADesktopNoteWithTheBalloonsTitleTimeAndLimit)
{
    m_tray.CreateTrayIcon(&m_window, views::programIcon());
    QString text = QStringLiteral("2024-3-7 9:5:1 \r\n");
    text += QString(300, QLatin1Char('e'));
    EXPECT_TRUE(m_tray.ShowEventBalloon(text));
    EXPECT_EQ(m_tray.lastBalloonText(), text.left(255));
    ASSERT_TRUE(pumpUntil([&] { return m_server.notes().size() == 1; }));
    const FakeNotificationServer::Note note = m_server.notes().at(0);
    EXPECT_EQ(note.summary, "ZEV-100D - Event Report");
    EXPECT_EQ(note.body, QString(text.left(255)).replace("\r\n", "\n"));
    EXPECT_EQ(note.timeoutMs, 10000);
    EXPECT_EQ(note.icon, "com.kalmiro.ZEV100RS");
}

TEST_F(SystemTrayNotificationsTest, WithoutTheIconNothingIsReported)
{
    EXPECT_FALSE(m_tray.ShowEventBalloon("the window is gone"));
    pumpFor(200ms);
    EXPECT_TRUE(m_server.notes().isEmpty());
}

} // namespace
