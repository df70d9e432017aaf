#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {

// The desktop's notification service (org.freedesktop.Notifications on the session bus).
// Event reports go there when the desktop has one; the caller shows them its own way
// otherwise, and also when a note sent is refused (notifyFailed).
//
// Threads: the thread that made it (the GUI thread) makes every call and gets the signals.
// Sending never waits for the service.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // How the notes name their sender.
    struct Identity {
        QString appName;
        QString iconName; // an icon theme name, or empty
        QString desktopEntry; // the desktop entry's id without ".desktop", or empty
    };

    // On the user's session bus. Without a session bus (no address in the environment,
    // no socket in the runtime folder) it stays unavailable: no bus is started for it.
    static std::unique_ptr<DesktopNotifications> onSessionBus(Identity identity);
    // On the message bus at a D-Bus address (a private bus in tests).
    static std::unique_ptr<DesktopNotifications> onBus(const QString& address, Identity identity);
    ~DesktopNotifications() override;

    // A service runs on the bus now, or the bus can start one.
    bool isAvailable() const;
    // Hands a note to the service: plain text, shown for about timeoutMs as the service
    // allows. False, sending nothing, when no service is available.
    bool notify(const QString& summary, const QString& body, int timeoutMs);

signals:
    // The service took the note and gave it this id.
    void delivered(uint id);
    // A note sent was not taken (the service went away or answered with an error).
    void notifyFailed(const QString& summary, const QString& body);

private:
    class Bus;
    DesktopNotifications(std::unique_ptr<Bus> bus, Identity identity);
    void watchService();

    std::unique_ptr<Bus> m_bus;
    Identity m_identity;
    bool m_registered = false;
    bool m_activatable = false;
    // Until the service says otherwise, bodies are escaped as if it read markup.
    bool m_bodyMarkup = true;
};

} // namespace platform
