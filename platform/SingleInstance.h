#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace platform {

// The local socket standing for a named pipe such as "\\.\Pipe\DOraSystemPipe":
// its last name component, in the user's runtime folder, reachable by the user only.
QString localSocketName(const QString& pipeName);

enum class WakeResult {
    NoServer,     // nobody listens: this is the first copy
    Sent,         // the running copy got the message
    OpenFailed,   // a server exists but the connection failed
    WriteFailed,  // connected, but the message could not be written
};

// Client side of the single-instance check: sends one message to a running copy.
WakeResult wakeRunningInstance(const QString& pipeName, const QByteArray& message);

// Server side. Lives on the GUI thread; its signals arrive there.
// A stale socket left by a killed copy is removed before listening.
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 128;

    explicit SingleInstanceServer(const QString& pipeName, QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    bool listen();
    bool isListening() const;

signals:
    void messageReceived(const QByteArray& message);  // a whole message of at most 128 bytes
    void readFailed();                                // a longer message, or a broken read

private:
    void acceptConnections();

    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace platform
