#pragma once

#include "recorder/station/ChannelInfo.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace platform {
class DesktopNotifications;
}

// The recorder's icon in the notification area: its menu (restore, minimise, exit),
// restore on double-click, and event balloons. Also the helpers that hide a window
// to the tray and bring it back. Event balloons go to the desktop's notification service
// when it has one (they then look like every other program's), else to the icon.
//
// Threads: GUI thread only. The main window owns the object, calls the methods,
// answers menuAboutToShow (to set the item texts) and handles commandChosen.
class CSystemTray : public QObject {
    Q_OBJECT
public:
    // Identifier of the icon and of its menu.
    static constexpr unsigned kTrayId = 137;
    // Commands of the tray menu, by position 0, 1 and 3 (2 is a separator).
    static constexpr int kCmdRestore = 32784;
    static constexpr int kCmdMinimise = 32785;
    static constexpr int kCmdExit = 32786;

    static constexpr int kMaxTooltipChars = 127;
    static constexpr int kMaxBalloonChars = 255;
    static constexpr int kBalloonMs = 10000;
    static inline const QString kTooltip = QStringLiteral("KALMIRO ZEV100 Recorder");
    static inline const QString kBalloonTitle = QStringLiteral("ZEV-100D - Event Report");

    explicit CSystemTray(QObject* parent = nullptr);
    ~CSystemTray() override;

    // Adds the icon with the fixed tooltip. The owner hears of commands through
    // commandChosen, so it is not kept. Returns whether a notification area
    // takes it now (without one the icon appears when one does).
    bool CreateTrayIcon(QWidget* owner, const QIcon& icon);
    // Removes the icon; called by the destructor too.
    void DeleteTrayIcon();
    // Cut to kMaxTooltipChars.
    void SetTooltipText(const QString& text);
    // The station's state at a glance: a coloured mark on the icon and a line of the tooltip
    // (idle, recording, or a box disconnected); detail, when given, a further line (with several
    // boxes: which of them record).
    void setState(ChannelState state, const QString& detail = {});
    ChannelState state() const { return m_state; }
    QString tooltipText() const;

    // Shows text (cut to kMaxBalloonChars) for 10 s: as a desktop notification when the
    // desktop has a notification service, else as a balloon with the information icon (also
    // when the service refuses the note). False, showing nothing, when there is no icon or
    // neither a service nor balloons.
    bool ShowEventBalloon(const QString& text);
    // Replaces the notification service found on the session bus (null: balloons only).
    void useNotifications(std::unique_ptr<platform::DesktopNotifications> notifications);

    // One mouse event of the icon with identifier id. A double-click chooses the
    // menu's first command. Returns false for a foreign id.
    bool HandleTrayMessage(unsigned id, QSystemTrayIcon::ActivationReason reason);

    // The menu (its items carry the command numbers as data).
    QMenu* menu() const { return m_menu.get(); }
    // Items after the fixed ones, one per channel (its pause or resume), replacing those
    // given before; none: no items and no separator.
    struct ChannelCommand {
        int command = 0;
        QString text;
    };
    void setChannelCommands(const QList<ChannelCommand>& commands);
    bool isVisible() const;

    // The last balloon text handed to the desktop (empty before the first).
    QString lastBalloonText() const { return m_lastBalloonText; }

    // Hides a top-level window and its taskbar entry; without a notification area it
    // is minimised instead, so it can always be found again.
    static void HideToTray(QWidget* window);
    static void HideToTray(QWidget* window, bool trayAvailable);
    // Shows a window hidden or minimised that way, maximised and in front.
    static void RestoreFromTray(QWidget* window);

signals:
    // The menu is about to open: set its texts now.
    void menuAboutToShow(QMenu* menu);
    // A menu command was chosen (or the icon double-clicked: kCmdRestore).
    void commandChosen(int command);

private:
    QAction* addCommand(int command, const QString& text);
    bool showBalloon(const QString& text);

    std::unique_ptr<QMenu> m_menu;
    QList<QAction*> m_channelActions; // the separator before them included
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QIcon m_baseIcon;
    ChannelState m_state = ChannelState::Disconnected;
    QString m_stateDetail;
    bool m_stateShown = false;
    std::unique_ptr<platform::DesktopNotifications> m_notifications;
    QString m_lastBalloonText;
};
