/*
 * Sends notes to the desktop's notification service over D-Bus and reports the outcome of each by
 * signal. A factory function chooses the connection, then the constructor asks the bus whether the
 * service runs or can be started, and a watcher keeps the first of those answers current. Sending
 * builds one call and returns; a pending-call watcher later turns the reply into delivered or
 * notifyFailed. Replies and service changes arrive through the event loop of the object's thread,
 * so that loop must run.
 */
#include "platform/DesktopNotifications.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QVariantMap>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Where libdbus would look, without letting it start a bus of its own (autolaunch).
bool sessionBusPresent()
{
    // An empty variable counts as unset. The fallback looks only for the socket file: with
    // XDG_RUNTIME_DIR at /run/user/1000 it checks /run/user/1000/bus.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

QDBusMessage serviceCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

// The connection: the shared session bus, or a private one this object opened and closes.
class DesktopNotifications::Bus {
public:
    explicit Bus(QDBusConnection bus, QString privateName = {})
        : connection(std::move(bus))
        , m_privateName(std::move(privateName))
    {
    }
    ~Bus()
    {
        // Only a private connection is closed by name; the shared session bus may serve other code
        // in the process and stays open.
        if (!m_privateName.isEmpty())
            QDBusConnection::disconnectFromBus(m_privateName);
    }
    // A copy would hold the same private name, and the first of the two destroyed would disconnect
    // the other.
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    QDBusConnection connection;

private:
    // Empty when the connection is not this object's to close.
    QString m_privateName;
};

std::unique_ptr<DesktopNotifications> DesktopNotifications::onSessionBus(Identity identity)
{
    // Without a bus the connection stays a disconnected one: nothing is ever available.
    auto bus = sessionBusPresent() ? std::make_unique<Bus>(QDBusConnection::sessionBus())
                                   : std::make_unique<Bus>(QDBusConnection(QString()));
    // Plain new, because make_unique cannot reach the private constructor.
    return std::unique_ptr<DesktopNotifications>(new DesktopNotifications(std::move(bus), std::move(identity)));
}

std::unique_ptr<DesktopNotifications> DesktopNotifications::onBus(const QString& address, Identity identity)
{
    // Qt hands back the existing connection when a name is already in use, so each call takes a
    // new one: station-notifications-0, then station-notifications-1.
    static QAtomicInt counter;
    const QString name = QStringLiteral("station-notifications-%1").arg(counter.fetchAndAddRelaxed(1));
    auto bus = std::make_unique<Bus>(QDBusConnection::connectToBus(address, name), name);
    return std::unique_ptr<DesktopNotifications>(new DesktopNotifications(std::move(bus), std::move(identity)));
}

DesktopNotifications::DesktopNotifications(std::unique_ptr<Bus> bus, Identity identity)
    : m_bus(std::move(bus))
    , m_identity(std::move(identity))
{
    watchService();
}

// Defaulted here, where Bus is a complete type, as unique_ptr needs that to delete it.
DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::watchService()
{
    QDBusConnection& connection = m_bus->connection;
    if (!connection.isConnected() || !connection.interface())
        return;
    // Watching begins before the questions below, so a service that comes or goes after its answer
    // still corrects m_registered.
    auto* watcher = new QDBusServiceWatcher(kService, connection,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { m_registered = true; });
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { m_registered = false; });
    // Two short questions to the bus at start; a desktop answers them at once.
    const QDBusReply<bool> registered = connection.interface()->isServiceRegistered(kService);
    m_registered = registered.isValid() && registered.value();
    const QDBusReply<QStringList> activatable = connection.interface()->activatableServiceNames();
    // Read once and not updated by the watcher: a startable service that quits still counts as
    // available.
    m_activatable = activatable.isValid() && activatable.value().contains(kService);
    if (!isAvailable())
        return;
    // When the service is only activatable, this call can make the bus start it; being
    // asynchronous, it does not hold up the constructor meanwhile.
    auto* capabilities = new QDBusPendingCallWatcher(connection.asyncCall(serviceCall("GetCapabilities")), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QStringList> reply = *call;
        // An error reply leaves m_bodyMarkup true, so bodies go on being escaped.
        if (reply.isValid())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        call->deleteLater();
    });
}

bool DesktopNotifications::isAvailable() const
{
    return m_bus->connection.isConnected() && (m_registered || m_activatable);
}

bool DesktopNotifications::notify(const QString& summary, const QString& body, int timeoutMs)
{
    if (!isAvailable())
        return false;
    QString text = body;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Escaped text shows its ampersands and angle brackets as typed on a service that reads
    // markup. The summary is sent as it is.
    if (m_bodyMarkup)
        text = text.toHtmlEscaped();
    QVariantMap hints;
    if (!m_identity.desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_identity.desktopEntry);
    QDBusMessage call = serviceCall(QStringLiteral("Notify"));
    // The order and exact types must match the Notify signature, hence the casts; the 0 asks for a
    // new note instead of replacing an earlier one.
    call << m_identity.appName << uint(0) << m_identity.iconName << summary << text << QStringList() << hints
         << qint32(timeoutMs);
    auto* pending = new QDBusPendingCallWatcher(m_bus->connection.asyncCall(call), this);
    // Keeps the caller's own summary and body, so notifyFailed gives back the text before
    // escaping.
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, summary, body](QDBusPendingCallWatcher* reply) {
        const QDBusPendingReply<uint> answer = *reply;
        if (answer.isValid())
            emit delivered(answer.value());
        else
            emit notifyFailed(summary, body);
        reply->deleteLater();
    });
    // True means only that the call was sent; the result comes by signal.
    return true;
}

} // namespace platform
