/*
 * Keeps the portal's users, login sessions and failure counts in the database, and decides who may
 * log in and what a role may do. login() checks the waits that earlier failures have earned, then
 * the password, and stores a session under the digest of a new token; session() turns that token
 * back into a user on later requests, and logout() deletes the row. addUser() and changeUser()
 * write a user and its offices in one transaction, with setOffices() working inside it. All of it
 * goes through one connection.
 */
#include "portal/Accounts.h"

#include "portal/Secrets.h"
#include "recorder/archive/CallSearch.h"
#include "recorder/archive/PgConnection.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace portal {

using archive::PgValue;

QString roleName(Role role)
{
    switch (role) {
    case Role::Admin:
        return QStringLiteral("admin");
    case Role::Supervisor:
        return QStringLiteral("supervisor");
    case Role::Listener:
        return QStringLiteral("listener");
    case Role::Auditor:
        return QStringLiteral("auditor");
    }
    return {};
}

// Compares against roleName(), so the two directions cannot disagree, but a new role must be added
// to this list too. The match is exact: "Admin" gives nullopt.
std::optional<Role> roleFromName(const QString& name)
{
    for (Role r : { Role::Admin, Role::Supervisor, Role::Listener, Role::Auditor })
        if (roleName(r) == name)
            return r;
    return std::nullopt;
}

// Admin and Supervisor are defined by what they lack, Listener and Auditor by what they have. A
// new Right is therefore granted to the first two at once and refused to the other two until it is
// named here.
bool roleMay(Role role, Right right)
{
    switch (role) {
    case Role::Admin:
        return true;
    case Role::Supervisor:
        return right != Right::AccessLog && right != Right::Users;
    case Role::Listener:
        return right == Right::Search || right == Right::Play || right == Right::Stations;
    case Role::Auditor:
        return right == Right::AccessLog;
    }
    return false;
}

bool validUserName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._@-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

Accounts::Accounts(archive::PgConnection& db, const PortalConfig& config)
    : m_db(db)
    , m_config(config)
{
}

// Derived from the session token, so nothing more is stored and login() and session() give the
// same value for the same token. The prefix keeps it different from the digest that stands in
// portal.sessions.
QByteArray Accounts::csrfFor(const QByteArray& token)
{
    return tokenDigest("csrf:" + token);
}

// Gives the time still to wait for one key: zero when it may try now, nullopt when the database
// failed, which login() does not treat as permission.
std::optional<std::chrono::seconds> Accounts::waitFor(const QString& key)
{
    // A run of failures is forgotten once it lies well behind the longest wait.
    const auto r = m_db.exec("SELECT failures, extract(epoch FROM now() - last_failure)::float8 FROM "
                             "portal.login_failures WHERE key = $1::text",
        { PgValue::text(key) });
    if (!r)
        return std::nullopt;
    if (r->rows() == 0)
        return std::chrono::seconds(0);
    const int failures = int(r->number(0, 0));
    const double since = r->text(0, 1).toDouble();
    // The wait doubles with each failure from the loginFreeFailures-th on. With loginFreeFailures
    // 3, loginDelay 2 s and a limit of 900 s, failures 1 and 2 cost nothing, the third costs 2 s
    // and the fifth 2 * 2^2 = 8 s. The exponent stops at 30, and the limit caps the result.
    const int over = failures - m_config.loginFreeFailures;
    if (over < 0)
        return std::chrono::seconds(0);
    const double wait = std::min(double(m_config.loginDelay.count()) * std::pow(2.0, std::min(over, 30)),
        double(m_config.loginDelayLimit.count()));
    if (since >= wait)
        return std::chrono::seconds(0);
    // Rounded up, so that a client which waits this long is not early: with 8 s to wait and 3.4 s
    // gone, 4.6 becomes 5. A remainder must not become 0, which login() reads as free to try.
    return std::chrono::seconds(std::max<long long>(1, std::llround(std::ceil(wait - since))));
}

bool Accounts::recordFailure(const QString& key)
{
    // A run is forgotten after twice the longest wait, so a key cannot shed its count merely by
    // sitting out its wait. With a limit of 900 s, a failure more than 1800 s after the last one
    // starts again at 1. The single upsert keeps concurrent failures from losing counts.
    const double forget = 2.0 * double(m_config.loginDelayLimit.count());
    return m_db.run("INSERT INTO portal.login_failures (key, failures, last_failure) VALUES ($1::text, 1, now()) "
                    "ON CONFLICT (key) DO UPDATE SET failures = CASE WHEN portal.login_failures.last_failure < "
                    "now() - make_interval(secs => $2::float8) THEN 1 ELSE portal.login_failures.failures + 1 END, "
                    "last_failure = now()",
        { PgValue::text(key), PgValue { QByteArray::number(forget), false, false } });
}

// A database error returns early with the outcome still as Login initialises it; only Wait,
// Refused and Opened are set here.
Accounts::Login Accounts::login(const QString& name, const QByteArray& password, const QString& address)
{
    Login result;
    // Lower case makes "Anna" and "anna" share one failure count, though the user lookup below
    // takes the name as typed.
    const QString nameKey = QStringLiteral("name:") + name.toLower();
    const QString addressKey = QStringLiteral("address:") + address;
    const auto waitName = waitFor(nameKey);
    const auto waitAddress = waitFor(addressKey);
    if (!waitName || !waitAddress)
        return result;
    // The longer wait rules: 8 s for the name and 30 s for the address give 30. The password is
    // not looked at during a wait and the try is not counted, so trying early does not lengthen
    // it.
    const std::chrono::seconds wait = std::max(*waitName, *waitAddress);
    if (wait.count() > 0) {
        result.outcome = Login::Outcome::Wait;
        result.retryAfter = wait;
        return result;
    }
    // This hash stays in place when the name is malformed, unknown, disabled or has an unreadable
    // role. checkPassword() stands first in the && below so that it still runs then, and known
    // stays false, which refuses the login whatever the check says.
    QByteArray hash = standInHash();
    SessionUser user;
    bool known = false;
    if (validUserName(name)) {
        const auto r = m_db.exec("SELECT password_hash, role, all_stations FROM portal.users WHERE name = $1::text AND "
                                 "NOT disabled",
            { PgValue::text(name) });
        if (!r)
            return result;
        if (r->rows() == 1) {
            const auto role = roleFromName(r->text(0, 1));
            if (role) {
                hash = r->bytes(0, 0);
                user.name = name;
                user.role = *role;
                user.allStations = r->boolean(0, 2);
                known = true;
            }
        }
    }
    // The same work whether the name is known or not.
    const bool matches = checkPassword(password, hash) && known;
    if (!matches) {
        // A refusal counts against both the name and the address, for unknown names too. If it
        // cannot be recorded, the caller does not get Refused.
        if (!recordFailure(nameKey) || !recordFailure(addressKey))
            return result;
        result.outcome = Login::Outcome::Refused;
        return result;
    }
    // The table gets only the token's digest, which session() and logout() compute again to find
    // the row; the token itself goes out in the result. Only the name's failures are cleared, so
    // one good login does not wipe out an address's failures at other names.
    const QByteArray token = newToken();
    if (!m_db.run("DELETE FROM portal.login_failures WHERE key = $1::text", { PgValue::text(nameKey) })
        || !m_db.run(
            "INSERT INTO portal.sessions (token_hash, user_name, address) VALUES ($1::text, $2::text, $3::text)",
            { PgValue::text(QString::fromLatin1(tokenDigest(token))), PgValue::text(name), PgValue::text(address) }))
        return result;
    // Sessions past their time are cleared now and then, by whoever logs in.
    m_db.run("DELETE FROM portal.sessions WHERE created < now() - make_interval(secs => $1::bigint) OR last_seen < "
             "now() - make_interval(secs => $2::bigint)",
        { PgValue::number(m_config.sessionAbsolute.count()), PgValue::number(m_config.sessionIdle.count()) });
    const auto stations = userStations(user.name, user.allStations || user.role == Role::Admin);
    if (!stations)
        return result;
    user.stations = *stations;
    user.csrf = csrfFor(token);
    result.outcome = Login::Outcome::Opened;
    result.token = token;
    result.user = user;
    return result;
}

// An empty list comes back both for allStations, where no query is made, and for a user whose
// offices have no stations, so the list alone does not tell them apart. DISTINCT gives a station
// shared by two offices once; nullopt means the query failed.
std::optional<QStringList> Accounts::userStations(const QString& name, bool allStations)
{
    if (allStations)
        return QStringList();
    const auto r
        = m_db.execKept("SELECT DISTINCT os.station FROM portal.office_stations os JOIN portal.user_offices uo ON "
                        "uo.office = os.office WHERE uo.user_name = $1::text ORDER BY 1",
            { PgValue::text(name) });
    if (!r)
        return std::nullopt;
    QStringList stations;
    for (int row = 0; row < r->rows(); ++row)
        stations.append(r->text(row, 0));
    return stations;
}

// On nullopt, failed tells a database error (true) from a token that opens no session (false).
// left may be null, and is written only when a user is returned.
std::optional<SessionUser> Accounts::session(const QByteArray& token, bool& failed, std::chrono::milliseconds* left)
{
    failed = false;
    // An empty or overlong token is turned away before any hashing or query.
    if (token.isEmpty() || token.size() > 100)
        return std::nullopt;
    const QString digest = QString::fromLatin1(tokenDigest(token));
    // A row comes back only while the user is enabled and both time limits hold, so disabling a
    // user takes effect without deleting sessions. The last column is the milliseconds to the
    // nearer limit: with 600 s left of the absolute time and 1740 s of the idle time it is 600000.
    const auto r = m_db.execKept(
        "SELECT u.name, u.role, u.all_stations, s.last_seen < now() - interval '15 seconds', "
        "(extract(epoch FROM least(s.created + make_interval(secs => $2::bigint), s.last_seen + make_interval(secs "
        "=> $3::bigint)) - now()) * 1000)::bigint FROM portal.sessions s JOIN portal.users u ON u.name = "
        "s.user_name WHERE s.token_hash = $1::text AND NOT u.disabled AND s.created > now() - make_interval(secs "
        "=> $2::bigint) AND s.last_seen > now() - make_interval(secs => $3::bigint)",
        { PgValue::text(digest), PgValue::number(m_config.sessionAbsolute.count()),
            PgValue::number(m_config.sessionIdle.count()) });
    if (!r) {
        failed = true;
        return std::nullopt;
    }
    if (r->rows() != 1)
        return std::nullopt;
    // A role name this program does not know counts as no session, not as a database error.
    const auto role = roleFromName(r->text(0, 1));
    if (!role)
        return std::nullopt;
    SessionUser user;
    user.name = r->text(0, 0);
    user.role = *role;
    user.allStations = r->boolean(0, 2) || *role == Role::Admin;
    // The idle clock is moved on at most every quarter minute: not a write per request.
    if (r->boolean(0, 3)
        && !m_db.run(
            "UPDATE portal.sessions SET last_seen = now() WHERE token_hash = $1::text", { PgValue::text(digest) })) {
        failed = true;
        return std::nullopt;
    }
    const auto stations = userStations(user.name, user.allStations);
    if (!stations) {
        failed = true;
        return std::nullopt;
    }
    user.stations = *stations;
    user.csrf = csrfFor(token);
    // Worked out from last_seen as it was read, so when the update above has moved the idle clock
    // on, the session may last longer than this says.
    if (left)
        *left = std::chrono::milliseconds(r->number(0, 4));
    return user;
}

// Deleting a row that is not there is no error, so logging out twice succeeds.
bool Accounts::logout(const QByteArray& token)
{
    return m_db.run("DELETE FROM portal.sessions WHERE token_hash = $1::text",
        { PgValue::text(QString::fromLatin1(tokenDigest(token))) });
}

// Replaces the user's whole set of offices. The old rows go first, so it must run inside the
// caller's transaction, whose rollback brings them back on failure. When it returns false with
// problem still empty, the cause is a database error that the caller reads from the connection.
bool Accounts::setOffices(const QString& name, const QStringList& offices, QString& problem)
{
    if (!m_db.run("DELETE FROM portal.user_offices WHERE user_name = $1::text", { PgValue::text(name) }))
        return false;
    for (const QString& office : offices) {
        const auto r = m_db.exec("INSERT INTO portal.user_offices (user_name, office) SELECT $1::text, name FROM "
                                 "portal.offices WHERE name = $2::text ON CONFLICT DO NOTHING RETURNING 1",
            { PgValue::text(name), PgValue::text(office) });
        if (!r)
            return false;
        // Nothing inserted has two causes: the office does not exist, or the list names it twice
        // and ON CONFLICT skipped it. The second query tells them apart, and a repeated office is
        // let through.
        if (r->rows() == 0 && !r->affected()) {
            const auto known
                = m_db.exec("SELECT 1 FROM portal.offices WHERE name = $1::text", { PgValue::text(office) });
            if (!known)
                return false;
            if (known->rows() == 0) {
                problem = QStringLiteral("there is no office \"%1\"").arg(office);
                return false;
            }
        }
    }
    return true;
}

bool Accounts::addUser(const QString& name, const QByteArray& password, Role role, bool allStations,
    const QStringList& offices, QString& problem)
{
    if (!validUserName(name)) {
        problem = QStringLiteral("a user name is 1 to 64 letters, digits, '.', '_', '-' or '@'");
        return false;
    }
    if (password.size() < 10) {
        problem = QStringLiteral("a password has at least 10 characters");
        return false;
    }
    // Hashed before BEGIN, so a failure here leaves nothing to roll back and no transaction stays
    // open during the work.
    const auto hash = hashPassword(password);
    if (!hash) {
        problem = QStringLiteral("the password could not be hashed (no memory for it)");
        return false;
    }
    auto failed = [&] {
        // problem must come in empty, or its old text would hide the real cause; a text from
        // setOffices() is kept. The error is read before the ROLLBACK, which is itself a command
        // on the same connection. 23505 is PostgreSQL's unique violation, here a name already
        // taken.
        if (problem.isEmpty())
            problem = m_db.lastError().sqlState == "23505" ? QStringLiteral("the user \"%1\" exists already").arg(name)
                                                           : m_db.lastError().text;
        if (m_db.isOpen() && m_db.inTransaction())
            m_db.run("ROLLBACK");
        return false;
    };
    // The chain stops at the first step that fails, and failed() then undoes the ones before it,
    // so no user is left without the offices asked for.
    if (!m_db.run("BEGIN")
        || !m_db.run("INSERT INTO portal.users (name, password_hash, role, all_stations) VALUES ($1::text, $2::text, "
                     "$3::text, $4::boolean)",
            { PgValue::text(name), PgValue::text(QString::fromLatin1(*hash)), PgValue::text(roleName(role)),
                PgValue::boolean(allStations) })
        || !setOffices(name, offices, problem) || !m_db.run("COMMIT"))
        return failed();
    return true;
}

// An absent optional or an empty password leaves that part as it is, while a present but empty
// office list removes every office. Giving a role ends the sessions even if it is the role the
// user had; changed stations or offices do not need that, as session() reads them anew each time.
bool Accounts::changeUser(const QString& name, std::optional<Role> role, std::optional<bool> allStations,
    std::optional<QStringList> offices, std::optional<bool> disabled, const QByteArray& password, QString& problem)
{
    auto failed = [&] {
        if (problem.isEmpty())
            problem = m_db.lastError().text;
        if (m_db.isOpen() && m_db.inTransaction())
            m_db.run("ROLLBACK");
        return false;
    };
    std::optional<QByteArray> hash;
    if (!password.isEmpty()) {
        if (password.size() < 10) {
            problem = QStringLiteral("a password has at least 10 characters");
            return false;
        }
        hash = hashPassword(password);
        if (!hash) {
            problem = QStringLiteral("the password could not be hashed (no memory for it)");
            return false;
        }
    }
    if (!m_db.run("BEGIN"))
        return failed();
    // Tells an unknown name from an UPDATE that would quietly match nothing, and locks the row so
    // that another change or removal of this user waits until this transaction ends.
    const auto exists
        = m_db.exec("SELECT 1 FROM portal.users WHERE name = $1::text FOR UPDATE", { PgValue::text(name) });
    if (!exists)
        return failed();
    if (exists->rows() == 0) {
        problem = QStringLiteral("there is no user \"%1\"").arg(name);
        return failed();
    }
    const PgValue who = PgValue::text(name);
    if ((role
            && !m_db.run("UPDATE portal.users SET role = $2::text WHERE name = $1::text",
                { who, PgValue::text(roleName(*role)) }))
        || (allStations
            && !m_db.run("UPDATE portal.users SET all_stations = $2::boolean WHERE name = $1::text",
                { who, PgValue::boolean(*allStations) }))
        || (disabled
            && !m_db.run("UPDATE portal.users SET disabled = $2::boolean WHERE name = $1::text",
                { who, PgValue::boolean(*disabled) }))
        || (hash
            && !m_db.run("UPDATE portal.users SET password_hash = $2::text WHERE name = $1::text",
                { who, PgValue::text(QString::fromLatin1(*hash)) }))
        || (offices && !setOffices(name, *offices, problem)))
        return failed();
    // A new password, a lost role or a disabled account ends the user's sessions.
    if ((hash || role || (disabled && *disabled))
        && !m_db.run("DELETE FROM portal.sessions WHERE user_name = $1::text", { who }))
        return failed();
    // failed() returns false, so a COMMIT that fails still fills in problem and gives false.
    return m_db.run("COMMIT") || failed();
}

bool Accounts::removeUser(const QString& name, QString& problem)
{
    const auto r = m_db.exec("DELETE FROM portal.users WHERE name = $1::text", { PgValue::text(name) });
    if (!r) {
        problem = m_db.lastError().text;
        return false;
    }
    // The DELETE also succeeds when it matches nothing, so the row count is what shows an unknown
    // name. A single statement needs no BEGIN.
    if (r->affected() == 0) {
        problem = QStringLiteral("there is no user \"%1\"").arg(name);
        return false;
    }
    return true;
}

} // namespace portal
