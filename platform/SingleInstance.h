#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <list>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace platform {

// The local socket standing for a named pipe such as "\\.\Pipe\DOraSystemPipe":
// its last name component, in the programs' own folder inside the user's runtime folder
// (see RuntimeFolder.h), reachable by the user only. Empty when that folder is refused.
QString localSocketName(const QString& pipeName);

// The text a second start sends: "Tobrisk" as 7 UTF-16 code units, little-endian, 14 bytes,
// no terminator.
QByteArray wakeUpText();

enum class WakeResult {
    NoServer, // nobody listens: this is the first copy
    Sent, // the running copy got the message
    OpenFailed, // a server exists but the connection failed
    WriteFailed, // connected, but the message could not be written
};

// Client side of the single-instance check: sends one message to a running copy.
WakeResult wakeRunningInstance(const QString& pipeName, const QByteArray& message);

// The single-instance guarantee itself: an exclusive flock on "<name>.lock" beside the
// socket, held by the first copy for its life. It holds even when the socket cannot be
// reached, and the kernel drops it when the process ends, however it ends.
// Thread rules: any one thread.
class InstanceLock {
public:
    enum class State {
        Held, // this object holds the lock
        HeldElsewhere, // another copy holds it
        Unavailable, // no lock file could be had (no runtime folder): nothing guards the start
    };

    explicit InstanceLock(const QString& pipeName);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting.
    State tryAcquire();
    bool isHeld() const { return m_fd >= 0; }

private:
    QString m_path;
    int m_fd = -1;
};

// The start check both programs make. Returns the held lock when this copy is the first
// (keep it for the program's life). Otherwise the running copy has been woken, or could not
// be reached within reachTimeout (it may still be starting up), and null is returned: this
// copy must end. Failures are shown as the boxes "未能打开管道!" and "数据写入管道失败!"; a
// runtime folder that is refused is said in a box too, and this copy starts unguarded.
// Runs on the GUI thread before any window exists.
std::unique_ptr<InstanceLock> claimFirstCopy(const QString& pipeName, const QByteArray& message,
    std::chrono::milliseconds reachTimeout = std::chrono::seconds(5));

// Server side. Lives on the GUI thread; its signals arrive there.
// A stale socket left by a killed copy is removed before listening. A peer cannot hold it
// up: each connection has a read timeout, only maxConnections are served at once (a new one
// drops the oldest), and a server the toolkit closed (for example after running out of
// descriptors) listens again. The toolkit says nothing when it closes its server, but it
// removes the socket's name: the runtime folder is watched for that (inotify), so nothing
// runs while all is well; from the removal on, listening is tried once every listenCheck
// until it works. Where the folder cannot be watched, the server looks every listenCheck.
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 128;

    struct Limits {
        int maxConnections = 16;
        std::chrono::milliseconds readTimeout = std::chrono::seconds(2);
        // Between two tries to listen again, and between looks where the folder is not watched.
        std::chrono::milliseconds listenCheck = std::chrono::seconds(1);
    };

    explicit SingleInstanceServer(const QString& pipeName, QObject* parent = nullptr);
    SingleInstanceServer(const QString& pipeName, Limits limits, QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    bool listen();
    bool isListening() const;

signals:
    void messageReceived(const QByteArray& message); // a whole message of at most 128 bytes
    // A longer message, a broken read, or a message not finished within the read timeout.
    // While a slot of this signal is still running (a modal box), later failures arrive as
    // readFailedAgain instead, so boxes never pile up.
    void readFailed();
    void readFailedAgain();

private:
    struct Connection;

    void acceptConnections();
    void serve(QLocalSocket* socket);
    void finish(Connection& connection);
    void fail(Connection& connection);
    void checkListening();
    void watchFolder(const QString& socketPath);
    void onFolderChanged();

    QString m_name;
    Limits m_limits;
    std::unique_ptr<QLocalServer> m_server;
    std::list<std::shared_ptr<Connection>> m_connections; // oldest first
    QTimer* m_listenCheck = nullptr;
    int m_watchFd = -1; // inotify on the runtime folder; -1: not watched
    QSocketNotifier* m_watchNotifier = nullptr;
    QByteArray m_socketFileName;
    bool m_reporting = false;
};

} // namespace platform
