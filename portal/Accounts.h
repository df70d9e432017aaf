#pragma once

#include "portal/PortalConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

namespace archive {
class PgConnection;
}

namespace portal {

enum class Role { Admin, Supervisor, Listener, Auditor };
QString roleName(Role role);
std::optional<Role> roleFromName(const QString& name);

// What a role may do.
enum class Right { Search, Play, Download, Export, Change, Stations, AccessLog, Users };
bool roleMay(Role role, Right right);

// A user with a session.
struct SessionUser {
    QString name;
    Role role = Role::Listener;
    bool allStations = false; // else only the stations of the user's offices
    QStringList stations; // the offices' stations, when not allStations
    QByteArray csrf; // what state-changing requests must carry in X-CSRF-Token
};

// Users, sessions and failed logins, in the portal's tables. Not thread-safe: one per query
// thread, over that thread's connection.
class Accounts {
public:
    Accounts(archive::PgConnection& db, const PortalConfig& config);

    // A login's outcome. A wrong name and a wrong password are the same answer, after the
    // same work (the password is checked against a stand-in hash for an unknown name).
    struct Login {
        enum class Outcome { Opened, Refused, Wait, Failed } outcome = Outcome::Failed;
        QByteArray token; // Opened: the session's cookie value (kept only as a digest)
        SessionUser user;
        std::chrono::seconds retryAfter { 0 }; // Wait
    };
    Login login(const QString& name, const QByteArray& password, const QString& address);

    // The session's user, or nullopt (expired, unknown, user disabled). failed is set when the
    // database could not answer; left, when given, is how long the session has yet to live.
    std::optional<SessionUser> session(
        const QByteArray& token, bool& failed, std::chrono::milliseconds* left = nullptr);
    bool logout(const QByteArray& token);

    // The forgery-check token of a session: derived from its token, so nothing more is stored.
    static QByteArray csrfFor(const QByteArray& token);

    // Administration. False with problem set (in words for the admin).
    bool addUser(const QString& name, const QByteArray& password, Role role, bool allStations,
        const QStringList& offices, QString& problem);
    bool changeUser(const QString& name, std::optional<Role> role, std::optional<bool> allStations,
        std::optional<QStringList> offices, std::optional<bool> disabled, const QByteArray& password, QString& problem);
    bool removeUser(const QString& name, QString& problem);
    std::optional<QStringList> userStations(const QString& name, bool allStations);

private:
    // How long the key must still wait; zero when it may try now. nullopt: database failure.
    std::optional<std::chrono::seconds> waitFor(const QString& key);
    bool recordFailure(const QString& key);
    bool setOffices(const QString& name, const QStringList& offices, QString& problem);

    archive::PgConnection& m_db;
    const PortalConfig& m_config;
};

// A valid user name: 1 to 64 letters, digits, '.', '_', '-' or '@'.
bool validUserName(const QString& name);

} // namespace portal
