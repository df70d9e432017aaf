/*
 * Runs a message bus of the test's own with a fake notification service on it, so that
 * notifications can be recorded without touching the desktop session. PrivateBus starts
 * dbus-daemon and keeps the address it prints, or an error text. FakeNotificationServer connects
 * to that address, becomes reachable once registerService has claimed the path and the name, and
 * stores each note it accepts. One mutex guards the notes, the question counter and the refusing
 * flag, which the message handler and the test's accessors share.
 */
#include "support/bus/NotificationBus.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace testsupport {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// Exactly one of address and error is filled after construction, barring an empty error text. The
// folder is declared before the process, so it is destroyed after it and outlasts the daemon using
// it.
struct PrivateBus::Daemon {
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
    QString m_error;

    Daemon();
    ~Daemon();
};

PrivateBus::PrivateBus()
    : m_daemon(std::make_unique<Daemon>())
{
}

// Defaulted here because unique_ptr needs the complete Daemon type to delete it.
PrivateBus::~PrivateBus() = default;

QString PrivateBus::address() const
{
    return m_daemon->m_address;
}

QString PrivateBus::error() const
{
    return m_daemon->m_error;
}

// Each failure leaves a text in m_error and returns early with the address still empty; nothing is
// thrown.
PrivateBus::Daemon::Daemon()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is missing (tools/install-deps.sh)");
        return;
    }
    // Its own configuration: the session configuration would list the machine's services.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return;
    }
    // With unix:dir the daemon picks a socket name inside this folder, so parallel tests do not
    // collide. The policy lets any client own any name, which registerService relies on. No
    // service folders are listed, so the bus has none to start services from.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(m_dir.path())
                   .toUtf8());
    // The daemon reads the file as it starts, so it must be written out before that.
    file.close();
    // With --nofork the daemon stays the direct child, so terminate and kill reach it. Descriptor
    // 1 sends the address to standard output, where it is read below.
    m_process.start(daemon,
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1") });
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(m_process.errorString());
        return;
    }
    // Output may arrive in pieces, so this waits for a whole line. It ends without one when 10 s
    // pass with nothing new or the daemon exits; the empty address then leads to the error.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
    m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon told no address: %1")
                      .arg(QString::fromUtf8(m_process.readAllStandardError()));
}

PrivateBus::Daemon::~Daemon()
{
    // Covers a daemon that was not found, did not start or has already ended.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Takes calls as raw messages and picks them apart itself, without an adaptor class. It owns the
// bus connection, and its state is reached directly by FakeNotificationServer.
class FakeNotificationServer::Object : public QDBusVirtualObject {
public:
    // The name must be declared before the connection, since members are initialised in
    // declaration order and connectToBus needs it. Qt keeps connections by name for the whole
    // process, so the counter gives each server its own: the first ends in 0, the next in 1.
    Object(const QString& address, QStringList capabilities)
        : m_name([] {
            static QAtomicInt counter;
            return QStringLiteral("fake-notification-server-%1").arg(counter.fetchAndAddRelaxed(1));
        }())
        , m_connection(QDBusConnection::connectToBus(address, m_name))
        , m_capabilities(std::move(capabilities))
    {
    }
    ~Object() override
    {
        // Unregister first, so that Qt no longer routes calls to an object being destroyed.
        m_connection.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(m_name);
    }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    QString m_name;
    QDBusConnection m_connection;
    QStringList m_capabilities;
    mutable QMutex m_lock;
    QList<Note> m_notes;
    int m_capabilityQuestions = 0;
    bool m_refusing = false;
};

FakeNotificationServer::FakeNotificationServer(const QString& address, QStringList capabilities)
    : m_object(std::make_unique<Object>(address, std::move(capabilities)))
{
}

FakeNotificationServer::~FakeNotificationServer() = default;

bool FakeNotificationServer::registerService()
{
    QDBusConnection& connection = m_object->m_connection;
    // The path goes up before the name, so a client that sees the service appear finds the object
    // already there. The first step that fails ends the chain with false.
    return connection.isConnected() && connection.registerVirtualObject(kPath, m_object.get())
        && connection.registerService(kService);
}

void FakeNotificationServer::unregisterService()
{
    // Gives up the name only; the connection and the recorded notes stay.
    m_object->m_connection.unregisterService(kService);
}

void FakeNotificationServer::setRefusing(bool refusing)
{
    // Applies to Notify calls handled from now on; capability questions are still answered.
    QMutexLocker guard(&m_object->m_lock);
    m_object->m_refusing = refusing;
}

QList<FakeNotificationServer::Note> FakeNotificationServer::notes() const
{
    QMutexLocker guard(&m_object->m_lock);
    // Returns a copy, which later notes do not change.
    return m_object->m_notes;
}

int FakeNotificationServer::capabilityQuestions() const
{
    QMutexLocker guard(&m_object->m_lock);
    return m_object->m_capabilityQuestions;
}

QString FakeNotificationServer::Object::introspect(const QString&) const
{
    // Describes the interface to clients that ask; dispatch does not use it. The input types of
    // Notify must match the signature handleMessage tests for.
    return QStringLiteral("<interface name=\"org.freedesktop.Notifications\">"
                          "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
                          "<method name=\"Notify\"><arg type=\"s\"/><arg type=\"u\"/><arg type=\"s\"/><arg type=\"s\"/>"
                          "<arg type=\"s\"/><arg type=\"as\"/><arg type=\"a{sv}\"/><arg type=\"i\"/>"
                          "<arg type=\"u\" direction=\"out\"/></method>"
                          "</interface>");
}

bool FakeNotificationServer::Object::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    QMutexLocker guard(&m_lock);
    if (message.member() == QLatin1String("GetCapabilities")) {
        ++m_capabilityQuestions;
        connection.send(message.createReply(m_capabilities));
        return true;
    }
    // The signature holds eight arguments, s u s s s as a{sv} i, which makes the fixed indexes 0
    // to 7 below valid. False tells Qt the message was not handled.
    if (message.member() != QLatin1String("Notify") || message.signature() != QLatin1String("susssasa{sv}i"))
        return false;
    // A refused note gets an error reply and is not recorded.
    if (m_refusing) {
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("this server takes no notes now")));
        return true;
    }
    const QList<QVariant> arguments = message.arguments();
    Note note;
    note.appName = arguments[0].toString();
    note.replacesId = arguments[1].toUInt();
    note.icon = arguments[2].toString();
    note.summary = arguments[3].toString();
    note.body = arguments[4].toString();
    // The map arrives still packed as a QDBusArgument, so it needs qdbus_cast. Argument 5, the
    // string list before it, is not recorded.
    note.hints = qdbus_cast<QVariantMap>(arguments[6]);
    note.timeoutMs = arguments[7].toInt();
    m_notes << note;
    // The id is the count after appending: 1 for the first note, 3 for the third, so never 0. A
    // note that replaces another is also appended and gets a new id.
    connection.send(message.createReply(QVariant::fromValue(uint(m_notes.size()))));
    return true;
}

} // namespace testsupport
