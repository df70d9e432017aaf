#include "recorder/shell/SystemTray.h"

#include "recorder/views/ViewIcons.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SystemTrayTest : public ::testing::Test {
protected:
    void SetUp() override { m_tray.CreateTrayIcon(&m_window, views::programIcon()); }

    QMainWindow m_window;
    CSystemTray m_tray;
};

TEST_F(SystemTrayTest, TooltipIsTheProductNameAndNeverLongerThan127)
{
    EXPECT_EQ(m_tray.tooltipText(), QStringLiteral("KALMIRO ZEV100 Recorder"));
    struct Case {
        int length;
        int shown;
    };
    for (const Case& c : { Case { 126, 126 }, Case { 127, 127 }, Case { 128, 127 }, Case { 400, 127 } }) {
        SCOPED_TRACE(c.length);
        const QString text = QString(c.length, QLatin1Char('t'));
        m_tray.SetTooltipText(text);
        EXPECT_EQ(m_tray.tooltipText(), text.left(c.shown));
    }
}

TEST_F(SystemTrayTest, BalloonTextIsCutAt255)
{
    if (!QSystemTrayIcon::supportsMessages()) {
        EXPECT_FALSE(m_tray.ShowEventBalloon(QStringLiteral("x")));
        GTEST_SKIP() << "this desktop shows no balloons";
    }
    struct Case {
        int length;
        int shown;
    };
    for (const Case& c : { Case { 20, 20 }, Case { 255, 255 }, Case { 256, 255 }, Case { 1000, 255 } }) {
        SCOPED_TRACE(c.length);
        QString text = QStringLiteral("2024-3-7 9:5:1 \r\n");
        text += QString(c.length - text.size(), QLatin1Char('e'));
        EXPECT_TRUE(m_tray.ShowEventBalloon(text));
        EXPECT_EQ(m_tray.lastBalloonText(), text.left(c.shown));
    }
}

TEST_F(SystemTrayTest, BalloonWithoutAnIconShowsNothing)
{
    CSystemTray bare;
    EXPECT_FALSE(bare.ShowEventBalloon(QStringLiteral("nobody sees this")));
    EXPECT_TRUE(bare.lastBalloonText().isEmpty());
    m_tray.DeleteTrayIcon();
    EXPECT_FALSE(m_tray.ShowEventBalloon(QStringLiteral("gone")));
    EXPECT_FALSE(m_tray.isVisible());
}

TEST_F(SystemTrayTest, MenuHoldsRestoreMinimiseAndExitWithRestoreAsDefault)
{
    QMenu* menu = m_tray.menu();
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->data().toInt(), CSystemTray::kCmdRestore);
    EXPECT_EQ(items[1]->data().toInt(), CSystemTray::kCmdMinimise);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->data().toInt(), CSystemTray::kCmdExit);
    EXPECT_EQ(menu->defaultAction(), items[0]);
}

TEST_F(SystemTrayTest, TextsAreAskedForEachTimeTheMenuOpens)
{
    int opened = 0;
    QObject::connect(&m_tray, &CSystemTray::menuAboutToShow, &m_tray, [&](QMenu* menu) {
        ++opened;
        menu->actions()[0]->setText(QStringLiteral("Show %1").arg(opened));
    });
    for (int i = 1; i <= 2; ++i) {
        m_tray.menu()->popup(QPoint(10, 10));
        EXPECT_EQ(opened, i);
        EXPECT_EQ(m_tray.menu()->actions()[0]->text(), QStringLiteral("Show %1").arg(i));
        m_tray.menu()->hide();
    }
}

TEST_F(SystemTrayTest, ChoosingAnItemOrDoubleClickingSendsItsCommand)
{
    QSignalSpy commands(&m_tray, &CSystemTray::commandChosen);
    m_tray.menu()->actions()[3]->trigger();
    m_tray.menu()->actions()[1]->trigger();
    EXPECT_TRUE(m_tray.HandleTrayMessage(CSystemTray::kTrayId, QSystemTrayIcon::DoubleClick));
    // Other clicks are taken but do nothing; a foreign icon is not ours.
    EXPECT_TRUE(m_tray.HandleTrayMessage(CSystemTray::kTrayId, QSystemTrayIcon::Trigger));
    EXPECT_FALSE(m_tray.HandleTrayMessage(CSystemTray::kTrayId + 1, QSystemTrayIcon::DoubleClick));

    QList<int> seen;
    for (const QList<QVariant>& call : commands)
        seen << call.at(0).toInt();
    EXPECT_EQ(seen, (QList<int> { CSystemTray::kCmdExit, CSystemTray::kCmdMinimise, CSystemTray::kCmdRestore }));
}

class HideToTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(640, 480);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QMainWindow m_window;
};

TEST_F(HideToTrayTest, WithATrayTheWindowIsHiddenAndComesBackMaximised)
{
    CSystemTray::HideToTray(&m_window, true);
    EXPECT_FALSE(m_window.isVisible());
    CSystemTray::RestoreFromTray(&m_window);
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_TRUE(m_window.windowState() & Qt::WindowMaximized);
}

TEST_F(HideToTrayTest, WithoutATrayTheWindowIsMinimisedAndStaysFindable)
{
    CSystemTray::HideToTray(&m_window, false);
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_TRUE(m_window.windowState() & Qt::WindowMinimized);
    CSystemTray::RestoreFromTray(&m_window);
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_FALSE(m_window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(m_window.windowState() & Qt::WindowMaximized);
}

TEST_F(HideToTrayTest, TheDesktopDecidesWhenNotTold)
{
    CSystemTray::HideToTray(&m_window);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        EXPECT_FALSE(m_window.isVisible());
    else
        EXPECT_TRUE(m_window.windowState() & Qt::WindowMinimized);
}

} // namespace
