/*
 * Keeps the tray menu, which lives as long as the object, apart from the icon, which can be
 * created and removed while the menu stays. Menu items and the icon's double-click both end in
 * commandChosen, so one handler serves them. The last state is stored whether or not there is an
 * icon, and CreateTrayIcon draws it. An event text goes to the notification service first; a
 * refusal, direct or through notifyFailed, turns it into a balloon of the icon.
 */
#include "recorder/shell/SystemTray.h"

#include "platform/DesktopNotifications.h"
#include "recorder/common/LangTable.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QWidget>

CSystemTray::CSystemTray(QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    // The main window writes the language texts each time the menu opens.
    QAction* restore = addCommand(kCmdRestore, QStringLiteral("最大化"));
    addCommand(kCmdMinimise, QStringLiteral("最小化"));
    m_menu->addSeparator();
    addCommand(kCmdExit, QStringLiteral("退出系统"));
    m_menu->setDefaultAction(restore);
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { emit menuAboutToShow(m_menu.get()); });
    useNotifications(platform::DesktopNotifications::onSessionBus(
        { kTooltip, QStringLiteral("com.kalmiro.ZEV100RS"), QStringLiteral("com.kalmiro.ZEV100RS") }));
}

CSystemTray::~CSystemTray()
{
    // Runs before any member is destroyed, so the icon goes while the menu it points to still
    // exists; setContextMenu takes no ownership.
    DeleteTrayIcon();
}

QAction* CSystemTray::addCommand(int command, const QString& text)
{
    QAction* action = m_menu->addAction(text);
    // The number is stored on the action as well as captured, because the double-click reads it
    // from the menu without triggering the action.
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, command] { emit commandChosen(command); });
    return action;
}

void CSystemTray::setChannelCommands(const QList<ChannelCommand>& commands)
{
    // The menu owns these actions and removeAction only detaches them, so each is also deleted.
    // The list holds the separator too, so an empty command list leaves just the fixed items.
    for (QAction* action : std::as_const(m_channelActions)) {
        m_menu->removeAction(action);
        delete action;
    }
    m_channelActions.clear();
    if (commands.isEmpty())
        return;
    m_channelActions.append(m_menu->addSeparator());
    for (const ChannelCommand& command : commands)
        m_channelActions.append(addCommand(command.command, command.text));
}

bool CSystemTray::CreateTrayIcon(QWidget* owner, const QIcon& icon)
{
    Q_UNUSED(owner);
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        m_icon->setContextMenu(m_menu.get());
        connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { HandleTrayMessage(kTrayId, reason); });
    }
    // The unmarked picture is kept, since setState paints each mark on a fresh copy of it.
    m_baseIcon = icon;
    m_icon->setIcon(icon);
    SetTooltipText(kTooltip);
    if (m_stateShown)
        setState(m_state, m_stateDetail);
    // Without a notification area yet, Qt adds the icon once one appears.
    m_icon->show();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CSystemTray::DeleteTrayIcon()
{
    if (!m_icon)
        return;
    m_icon->hide();
    m_icon.reset();
}

void CSystemTray::SetTooltipText(const QString& text)
{
    if (m_icon)
        m_icon->setToolTip(text.left(kMaxTooltipChars));
}

void CSystemTray::setState(ChannelState state, const QString& detail)
{
    // Stored before the icon test: a state set without an icon is drawn by the next
    // CreateTrayIcon.
    m_state = state;
    m_stateDetail = detail;
    m_stateShown = true;
    if (!m_icon)
        return;
    const QColor mark = state == ChannelState::Recording ? QColor(220, 30, 30)
        : state == ChannelState::Idle                    ? QColor(40, 170, 60)
                                                         : QColor(130, 130, 130);
    QPixmap picture = m_baseIcon.pixmap(QSize(64, 64));
    if (picture.isNull()) {
        picture = QPixmap(64, 64);
        picture.fill(Qt::transparent);
    }
    {
        // The enclosing block ends the painter before the pixmap is made into an icon.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(mark);
        // On a 64-pixel picture the circle ends at 36 + 26 = 62, and half of the 3-pixel pen
        // brings it to 63.5, just inside the edge.
        painter.drawEllipse(QRectF(36, 36, 26, 26));
    }
    m_icon->setIcon(QIcon(picture));
    const char* key = state == ChannelState::Recording ? "INFO_RECORDING"
        : state == ChannelState::Idle                  ? "INFO_IDLE"
                                                       : "INFO_DISCON";
    QString tooltip = kTooltip + QStringLiteral("\n") + GetLangText(QString::fromLatin1(key)).trimmed();
    if (!detail.isEmpty())
        tooltip += QStringLiteral("\n") + detail;
    // The detail comes last, so it is what the cut to kMaxTooltipChars shortens first.
    SetTooltipText(tooltip);
}

QString CSystemTray::tooltipText() const
{
    return m_icon ? m_icon->toolTip() : QString();
}

bool CSystemTray::isVisible() const
{
    return m_icon && m_icon->isVisible();
}

void CSystemTray::useNotifications(std::unique_ptr<platform::DesktopNotifications> notifications)
{
    m_notifications = std::move(notifications);
    if (m_notifications) {
        // A note the service did not take is not lost: the icon shows it.
        connect(m_notifications.get(), &platform::DesktopNotifications::notifyFailed, this,
            [this](const QString&, const QString& body) {
                // The icon may have been removed since the note was sent, and showBalloon uses
                // m_icon untested.
                if (m_icon)
                    showBalloon(body);
            });
    }
}

bool CSystemTray::ShowEventBalloon(const QString& text)
{
    if (!m_icon)
        return false;
    const QString shown = text.left(kMaxBalloonChars);
    if (m_notifications && m_notifications->notify(kBalloonTitle, shown, kBalloonMs)) {
        m_lastBalloonText = shown;
        return true;
    }
    return showBalloon(shown);
}

bool CSystemTray::showBalloon(const QString& text)
{
    if (!QSystemTrayIcon::supportsMessages())
        return false;
    m_lastBalloonText = text;
    m_icon->showMessage(kBalloonTitle, text, QSystemTrayIcon::Information, kBalloonMs);
    return true;
}

bool CSystemTray::HandleTrayMessage(unsigned id, QSystemTrayIcon::ActivationReason reason)
{
    if (id != kTrayId)
        return false;
    if (reason == QSystemTrayIcon::DoubleClick) {
        // The same as choosing the menu's first item.
        const QList<QAction*> actions = m_menu->actions();
        // Relies on the constructor adding restore first; channel commands are appended behind the
        // fixed items.
        if (!actions.isEmpty())
            emit commandChosen(actions.first()->data().toInt());
    }
    // The context menu is opened by Qt itself; other clicks do nothing.
    return true;
}

void CSystemTray::HideToTray(QWidget* window)
{
    HideToTray(window, QSystemTrayIcon::isSystemTrayAvailable());
}

void CSystemTray::HideToTray(QWidget* window, bool trayAvailable)
{
    if (!window)
        return;
    if (trayAvailable)
        window->hide(); // a hidden top-level window has no taskbar entry
    else
        window->showMinimized(); // nowhere to restore it from: keep it on the taskbar
}

void CSystemTray::RestoreFromTray(QWidget* window)
{
    if (!window)
        return;
    // showMaximized also makes a hidden window visible and ends a minimised state; raise and
    // activateWindow then bring it forward and ask for the focus.
    window->showMaximized();
    window->raise();
    window->activateWindow();
}
