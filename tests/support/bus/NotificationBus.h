#pragma once

// A real message bus and a stand-in for the desktop's notification server on it. The D-Bus
// module stays inside this library, so its flags never reach the shared precompiled headers.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace testsupport {

// A private message bus (a real dbus-daemon) for one test: no desktop's services on it,
// and none it could start.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus did not start; error() says why.
    QString address() const;
    QString error() const;

private:
    struct Daemon;
    std::unique_ptr<Daemon> m_daemon;
};

// Keeps every note it is given, as the desktop's notification server would show it.
// Threads: the bus delivers calls on its own thread; every member may be called from any.
class FakeNotificationServer {
public:
    struct Note {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeoutMs = 0;
    };

    // capabilities: the answer to GetCapabilities.
    FakeNotificationServer(const QString& address, QStringList capabilities);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // Takes the service's name on the bus; false when that failed.
    bool registerService();
    // The server goes away, as when the desktop's notification daemon ends.
    void unregisterService();
    // Answers every later note with an error.
    void setRefusing(bool refusing);
    QList<Note> notes() const;
    int capabilityQuestions() const;

private:
    class Object;
    std::unique_ptr<Object> m_object;
};

} // namespace testsupport
