#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "platform/MessageBoxService.h"
#include "platform/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace platform {

namespace {

// A running copy accepts at once (the kernel queues the connection even while its
// GUI thread is busy), so these bounds only matter for a wedged peer.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;

// The folder of our own in the runtime folder; a refused one is said once per program run.
QString runtimeFolder()
{
    const RuntimeFolder folder = stationRuntimeFolder();
    if (folder.path.isEmpty()) {
        static std::once_flag said;
        std::call_once(said, [&] { std::fprintf(stderr, "%s\n", qUtf8Printable(folder.problem)); });
    }
    return folder.path;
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

QByteArray wakeUpText()
{
    QByteArray bytes;
    for (const char16_t c : std::u16string_view(u"Tobrisk")) {
        bytes.append(static_cast<char>(c & 0xFF));
        bytes.append(static_cast<char>(c >> 8));
    }
    return bytes;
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

InstanceLock::InstanceLock(const QString& pipeName)
{
    const QString socket = localSocketName(pipeName);
    if (!socket.isEmpty())
        m_path = socket + QStringLiteral(".lock");
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the lock
}

InstanceLock::State InstanceLock::tryAcquire()
{
    if (m_fd >= 0)
        return State::Held;
    if (m_path.isEmpty())
        return State::Unavailable;
    // Close-on-exec: a program started from here (the level meter) must not inherit the lock.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return State::Unavailable;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? State::HeldElsewhere : State::Unavailable;
    }
    m_fd = fd;
    return State::Held;
}

namespace {

void reportWake(WakeResult result)
{
    if (result == WakeResult::OpenFailed)
        showMessageBox(QStringLiteral("未能打开管道!"));
    else if (result == WakeResult::WriteFailed)
        showMessageBox(QStringLiteral("数据写入管道失败!"));
}

} // namespace

std::unique_ptr<InstanceLock> claimFirstCopy(
    const QString& pipeName, const QByteArray& message, std::chrono::milliseconds reachTimeout)
{
    WakeResult result = wakeRunningInstance(pipeName, message);
    if (result != WakeResult::NoServer) {
        reportWake(result);
        return nullptr;
    }
    auto lock = std::make_unique<InstanceLock>(pipeName);
    const QDeadlineTimer deadline(reachTimeout);
    for (;;) {
        const InstanceLock::State state = lock->tryAcquire();
        if (state == InstanceLock::State::Unavailable) {
            // Nothing guards this start then; the operator hears why.
            if (const RuntimeFolder folder = stationRuntimeFolder(); folder.path.isEmpty())
                showMessageBox(folder.problem, {}, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
        }
        if (state != InstanceLock::State::HeldElsewhere)
            return lock;
        // A copy runs but does not answer yet: it may still be starting, or have lost its
        // socket. Either way a second recorder must not start.
        result = wakeRunningInstance(pipeName, message);
        if (result != WakeResult::NoServer) {
            reportWake(result);
            return nullptr;
        }
        if (deadline.hasExpired()) {
            reportWake(WakeResult::OpenFailed);
            return nullptr;
        }
        QThread::msleep(50);
    }
}

struct SingleInstanceServer::Connection {
    QLocalSocket* socket = nullptr;
    QTimer* timeout = nullptr;
    QByteArray data;
    bool done = false;
};

SingleInstanceServer::SingleInstanceServer(const QString& pipeName, QObject* parent)
    : SingleInstanceServer(pipeName, Limits {}, parent)
{
}

SingleInstanceServer::SingleInstanceServer(const QString& pipeName, Limits limits, QObject* parent)
    : QObject(parent)
    , m_name(pipeName)
    , m_limits(limits)
{
    m_limits.maxConnections = std::max(1, m_limits.maxConnections);
}

SingleInstanceServer::~SingleInstanceServer()
{
    // Closing the sockets must not call back into a half-destroyed object.
    for (const auto& connection : m_connections) {
        connection->done = true;
        connection->timeout->disconnect(this);
        connection->socket->disconnect(this);
    }
    m_connections.clear();
    m_server.reset();
    if (m_watchFd >= 0)
        ::close(m_watchFd);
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
    if (!m_listenCheck) {
        m_listenCheck = new QTimer(this);
        m_listenCheck->setInterval(m_limits.listenCheck);
        connect(m_listenCheck, &QTimer::timeout, this, &SingleInstanceServer::checkListening);
        watchFolder(path);
    }
    // Looking again is only needed while the name is not watched.
    if (m_watchFd >= 0)
        m_listenCheck->stop();
    else
        m_listenCheck->start();
    return true;
}

void SingleInstanceServer::watchFolder(const QString& socketPath)
{
    const QFileInfo socket(socketPath);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    if (::inotify_add_watch(fd, QFile::encodeName(socket.absolutePath()).constData(), IN_DELETE | IN_MOVED_FROM) < 0) {
        ::close(fd);
        return;
    }
    m_watchFd = fd;
    m_socketFileName = QFile::encodeName(socket.fileName());
    m_watchNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_watchNotifier, &QSocketNotifier::activated, this, &SingleInstanceServer::onFolderChanged);
}

void SingleInstanceServer::onFolderChanged()
{
    bool ours = false;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(m_watchFd, events, sizeof events);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            const char* name = events + at + sizeof(inotify_event);
            // An overflowed queue may have swallowed ours.
            if ((event.mask & IN_Q_OVERFLOW) || (event.len > 0 && std::strcmp(name, m_socketFileName.constData()) == 0))
                ours = true;
            at += ssize_t(sizeof(inotify_event) + event.len);
        }
    }
    if (ours)
        checkListening();
}

bool SingleInstanceServer::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceServer::checkListening()
{
    // Only a server that has listened keeps listening; the toolkit closes its server (and
    // removes the name) when accepting fails.
    if (!m_listenCheck || (m_server && m_server->isListening()))
        return;
    // The old server's sockets go with it.
    while (!m_connections.empty())
        finish(*m_connections.front());
    m_server.reset();
    // Until it listens again (descriptors may still be short), once a period.
    if (!listen())
        m_listenCheck->start();
}

void SingleInstanceServer::acceptConnections()
{
    while (m_server) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        serve(socket);
    }
}

void SingleInstanceServer::serve(QLocalSocket* socket)
{
    // A new peer is more likely a real second start than the oldest one still silent.
    while (int(m_connections.size()) >= m_limits.maxConnections)
        finish(*m_connections.front());

    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    m_connections.push_back(connection);
    // The slots hold the connection alive while they run, even after finish() let it go.
    const std::shared_ptr<Connection>& c = connection;

    auto* timeout = new QTimer(socket);
    c->timeout = timeout;
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this, c] {
        // Silence is a liveness probe; a message never ended is a failed read.
        if (c->data.isEmpty())
            finish(*c);
        else
            fail(*c);
    });
    timeout->start(m_limits.readTimeout);

    // One message per connection, ended by the client closing: the byte stream has no
    // message boundaries of its own.
    auto readSome = [this, c] {
        if (c->done)
            return;
        c->data += c->socket->read(kMaxMessageBytes + 1 - c->data.size());
        if (c->data.size() > kMaxMessageBytes)
            fail(*c);
    };
    connect(socket, &QLocalSocket::readyRead, this, readSome);
    connect(socket, &QLocalSocket::errorOccurred, this, [this, c](QLocalSocket::LocalSocketError error) {
        if (!c->done && error != QLocalSocket::PeerClosedError)
            fail(*c);
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, c, readSome] {
        readSome();
        if (c->done)
            return;
        const QByteArray message = c->data;
        finish(*c);
        // A connection that sends nothing is a liveness probe, not a message.
        if (!message.isEmpty())
            emit messageReceived(message);
    });
    if (socket->bytesAvailable() > 0)
        readSome();
}

void SingleInstanceServer::finish(Connection& connection)
{
    if (connection.done)
        return;
    connection.done = true;
    QLocalSocket* socket = connection.socket;
    connection.timeout->stop();
    connection.timeout->disconnect(this);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // Last: this may free the connection.
    m_connections.remove_if([&](const auto& c) { return c.get() == &connection; });
}

void SingleInstanceServer::fail(Connection& connection)
{
    finish(connection);
    if (m_reporting) {
        emit readFailedAgain();
        return;
    }
    const QPointer<SingleInstanceServer> self(this);
    m_reporting = true;
    emit readFailed();
    if (self)
        m_reporting = false;
}

} // namespace platform
