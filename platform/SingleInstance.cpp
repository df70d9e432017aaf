#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// A running copy accepts at once (the kernel queues the connection even while its
// GUI thread is busy), so these bounds only matter for a wedged peer.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;

constexpr QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

bool makeUserOnlyFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        if (!QDir().mkpath(info.absolutePath()))
            return false;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (!QFileInfo(path).isDir())
        return false;
    if (QFile::permissions(path) == kUserOnly)
        return true;
    return QFile::setPermissions(path, kUserOnly);
}

QString runtimeFolder()
{
    // Qt ignores an XDG_RUNTIME_DIR that does not exist yet; create it so the variable is honoured.
    const QString fromEnvironment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!fromEnvironment.isEmpty())
        makeUserOnlyFolder(fromEnvironment);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !makeUserOnlyFolder(folder))
        return {};
    return folder;
}

// True when a live server accepts connections at that path.
bool serverAnswers(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(kConnectTimeoutMs);
    probe.abort();
    return connected;
}

} // namespace

QString localSocketName(const QString& pipeName)
{
    QString last = pipeName;
    const qsizetype cut = std::max(pipeName.lastIndexOf(u'\\'), pipeName.lastIndexOf(u'/'));
    if (cut >= 0)
        last = pipeName.mid(cut + 1);
    if (last.isEmpty() || last == u"." || last == u"..")
        return {};
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + u'/' + last;
}

WakeResult wakeRunningInstance(const QString& pipeName, const QByteArray& message)
{
    const QString path = localSocketName(pipeName);
    if (path.isEmpty())
        return WakeResult::NoServer;

    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
            // No file, or a file nobody listens on (left by a killed copy).
            return WakeResult::NoServer;
        default:
            return WakeResult::OpenFailed;
        }
    }

    if (socket.write(message) != message.size())
        return WakeResult::WriteFailed;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteTimeoutMs))
            return WakeResult::WriteFailed;
    }
    // Closing marks the end of the message for the server.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return WakeResult::Sent;
}

SingleInstanceServer::SingleInstanceServer(const QString& pipeName, QObject* parent)
    : QObject(parent)
    , m_name(pipeName)
{
}

SingleInstanceServer::~SingleInstanceServer()
{
    if (!m_server)
        return;
    // Closing the sockets must not call back into a half-destroyed object.
    for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>())
        socket->disconnect(this);
    m_server.reset();
}

bool SingleInstanceServer::listen()
{
    if (isListening())
        return true;
    const QString path = localSocketName(m_name);
    if (path.isEmpty())
        return false;
    // Listening with access options renames the new socket over any existing file,
    // so a live copy must be detected first or it would lose its name.
    if (serverAnswers(path))
        return false;
    QLocalServer::removeServer(path);

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstanceServer::acceptConnections);
    m_server = std::move(server);
    return true;
}

bool SingleInstanceServer::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // One message per connection, ended by the client closing: the byte stream
        // has no message boundaries of its own.
        struct Pending {
            QByteArray data;
            bool finished = false;
        };
        auto pending = std::make_shared<Pending>();

        auto fail = [this, socket, pending] {
            pending->finished = true;
            socket->abort();
            emit readFailed();
        };
        auto readSome = [socket, pending, fail] {
            if (pending->finished)
                return;
            pending->data += socket->read(kMaxMessageBytes + 1 - pending->data.size());
            if (pending->data.size() > kMaxMessageBytes)
                fail();
        };
        connect(socket, &QLocalSocket::readyRead, this, readSome);
        connect(socket, &QLocalSocket::errorOccurred, this, [pending, fail](QLocalSocket::LocalSocketError error) {
            if (!pending->finished && error != QLocalSocket::PeerClosedError)
                fail();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, pending, readSome] {
            readSome();
            socket->deleteLater();
            if (pending->finished)
                return;
            pending->finished = true;
            // A connection that sends nothing is a liveness probe, not a message.
            if (!pending->data.isEmpty())
                emit messageReceived(pending->data);
        });
        if (socket->bytesAvailable() > 0)
            readSome();
    }
}

} // namespace platform
