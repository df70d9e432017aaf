/*
 * Gives a portal test a database of its own, a server on a loopback port and an HTTP client to
 * call it with. SetUp creates the schema and fills the configuration but starts nothing, so a test
 * can still change the configuration or add users, offices and calls before start() hands it to
 * the server. request() then sends one call and runs the event loop until the answer is in.
 * login() goes through it too and returns the cookie and token that later calls carry. TearDown
 * takes client, server and database apart in that order.
 */
#include "portal/PortalTestSupport.h"

#include "portal/Accounts.h"
#include "portal/PortalCommands.h"
#include "portal/Secrets.h"
#include "recorder/archive/ArchiveClient.h"
#include "support/EventLoop.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <cstdio>

namespace portaltest {

QByteArray Reply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QJsonObject Reply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QString callPath(const archive::RecordingKey& key)
{
    return QStringLiteral("/api/v1/calls/%1/%2/%3")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(key.station)))
        .arg(key.recordId)
        .arg(key.startTime);
}

void PortalFixture::SetUp()
{
    ASSERT_TRUE(portal::initSecrets());
    now = QDateTime::currentSecsSinceEpoch();
    scratch = std::make_unique<archivetest::ScratchDatabase>();
    portal::SetupOptions setup;
    setup.adminConnection = archivetest::serverConnection();
    setup.database = scratch->name();
    setup.configFile = QStringLiteral("/dev/null");
    setup.adminPassword = kPassword;
    // Setup's ordinary output is dropped while its errors reach the test log. The file is closed
    // ahead of the assertion, which leaves the function when it fails.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const int code = portal::setupCommand(setup, quiet, stderr);
    std::fclose(quiet);
    ASSERT_EQ(code, 0);
    config.archive = portalConnection();
    // The system picks a free port for 0; url() asks the running server which one it got.
    config.port = 0;
    config.webRoot = QStringLiteral(STATION_BINARY_DIR "/portal/web");
    config.ioThreads = 2;
    config.queryThreads = 3;
}

void PortalFixture::start()
{
    QString problem;
    ASSERT_TRUE(m_files.load(config.webRoot, problem)) << problem.toStdString();
    m_server = std::make_unique<portal::HttpServer>(config, m_files);
    ASSERT_TRUE(m_server->start(problem)) << problem.toStdString();
    m_client = std::make_unique<QNetworkAccessManager>();
}

void PortalFixture::TearDown()
{
    m_client.reset();
    // Null when a test never called start() or SetUp stopped early.
    if (m_server)
        m_server->stop();
    m_server.reset();
    scratch.reset();
}

QString PortalFixture::portalConnection() const
{
    return scratch->connection() + QStringLiteral(" user=zev100rs-portal");
}

QString PortalFixture::url(const QString& path) const
{
    // The path goes in last, so a percent escape in it is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(path);
}

void PortalFixture::addUser(const QString& name, const QString& role, const QStringList& offices, bool all)
{
    archive::PgConnection db;
    ASSERT_TRUE(db.open(scratch->connection()));
    portal::Accounts accounts(db, config);
    QString problem;
    ASSERT_TRUE(accounts.addUser(name, kPassword, *portal::roleFromName(role), all, offices, problem))
        << problem.toStdString();
}

void PortalFixture::addOffices()
{
    scratch->query("INSERT INTO portal.offices VALUES ('North'), ('South')");
    scratch->query("INSERT INTO portal.office_stations VALUES ('North', 'n1'), ('North', 'n2'), ('South', 's1')");
}

archive::RecordingKey PortalFixture::addCall(
    const QString& station, std::int64_t id, const QByteArray& audio, const QString& caller, const QString& format)
{
    archive::ArchiveClient client;
    EXPECT_TRUE(client.open(scratch->connection())) << client.lastError().text.toStdString();
    archive::ArchiveClient::Upload u;
    // A higher id is an earlier call: id 7 starts 607 seconds before now and lasts 17 seconds.
    // Lengths run from 10 to 59 for ids from 0 up, so each call has ended by now.
    u.recording.key = { station, id, now - 600 - id };
    u.recording.lengthSeconds = 10 + int(id % 50);
    u.recording.channelName = QStringLiteral("Line 1");
    u.recording.callerId = caller;
    u.recording.format = format;
    u.audio = audio;
    EXPECT_TRUE(client.upsert({ u })) << client.lastError().text.toStdString();
    return u.recording.key;
}

Reply PortalFixture::request(const QByteArray& method, const QString& path, const Session* session,
    const QByteArray& body, QList<std::pair<QByteArray, QByteArray>> headers)
{
    QNetworkRequest req { QUrl(url(path)) };
    // The cookie jar and redirects are kept out of it: a call carries just the cookie of the
    // session passed in, and a 3xx answer comes back as it is.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (session) {
        req.setRawHeader("Cookie", session->cookie);
        if (method != "GET" && method != "HEAD")
            req.setRawHeader("X-CSRF-Token", session->csrf);
    }
    if (!body.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // Set last, because setRawHeader replaces a value already there: a test can send a wrong token
    // or another content type.
    for (const auto& [name, value] : headers)
        req.setRawHeader(name, value);
    QNetworkReply* reply = m_client->sendCustomRequest(req, method, body);
    Reply r;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return reply->isFinished(); })) << "no answer to " << path.toStdString();
    // Without an HTTP answer the attribute is unset and the status becomes 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        r.headers.append(pair);
    r.body = reply->readAll();
    reply->deleteLater();
    return r;
}

Session PortalFixture::login(const QString& name, const QString& password)
{
    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("password"), password } })
              .toJson(QJsonDocument::Compact);
    const Reply r = request("POST", QStringLiteral("/api/v1/session"), nullptr, body);
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    Session s;
    // Keeps the name=value pair and drops the attributes: "a=1; Path=/" becomes "a=1".
    s.cookie = r.header("Set-Cookie").split(';').front();
    s.csrf = r.json().value(QStringLiteral("csrf")).toString().toLatin1();
    return s;
}

} // namespace portaltest
