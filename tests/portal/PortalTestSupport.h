#pragma once

#include "archive/ArchiveTestSupport.h"
#include "portal/HttpServer.h"
#include "portal/PortalConfig.h"
#include "portal/StaticFiles.h"
#include "recorder/archive/ArchiveRecording.h"

#include <QJsonObject>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace portaltest {

// An answer as a real HTTP client (Qt's) received it.
struct Reply {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
    QJsonObject json() const;
};

// A logged-in user's cookie and forgery-check token.
struct Session {
    QByteArray cookie;
    QByteArray csrf;
};

// A portal of the test's own: an archive set up as --setup does in a scratch database of the
// private server, the server on 127.0.0.1 with a port the system chose, and a client.
class PortalFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings changed before start().
    portal::PortalConfig config;
    void start();

    void addUser(const QString& name, const QString& role, const QStringList& offices = {}, bool all = false);
    // Offices and stations: North (n1, n2), South (s1).
    void addOffices();
    // A call with its audio; its key.
    archive::RecordingKey addCall(const QString& station, std::int64_t id, const QByteArray& audio,
        const QString& caller = QStringLiteral("+1 555-0100"), const QString& format = QStringLiteral("mp3"));

    Reply request(const QByteArray& method, const QString& path, const Session* session = nullptr,
        const QByteArray& body = {}, QList<std::pair<QByteArray, QByteArray>> headers = {});
    Session login(const QString& name, const QString& password = QString::fromLatin1(kPassword));

    QString portalConnection() const;
    QString url(const QString& path) const;

    static constexpr const char* kPassword = "correct horse battery";
    std::unique_ptr<archivetest::ScratchDatabase> scratch;
    std::int64_t now = 0;

private:
    portal::StaticFiles m_files;
    std::unique_ptr<portal::HttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_client;
};

QString callPath(const archive::RecordingKey& key);

} // namespace portaltest
