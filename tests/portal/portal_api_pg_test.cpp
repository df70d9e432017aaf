// The portal's API against the private archive server through a real HTTP client: every route
// under every role, ranges, forgery, session expiry and revocation, the login slow-down, the
// export's bytes, the search's total, and the access log's chain and its writer.
#include "portal/PortalTestSupport.h"

#include "portal/AccessLogWriter.h"
#include "portal/ChainTestSupport.h"
#include "recorder/archive/ArchiveClient.h"

#include "recorder/archive/AccessLog.h"
#include "recorder/archive/PgConnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

using archive::PgValue;
using portaltest::callPath;
using portaltest::Reply;
using portaltest::Session;

namespace {

// Gives each test a running portal with the admin and three users limited to North, one call in
// North and one in South. The tests rely on exactly these two calls when they expect totals.
class PortalApi : public portaltest::PortalFixture {
protected:
    void SetUp() override
    {
        PortalFixture::SetUp();
        // A fatal assertion inside the base SetUp() returns only from that function, so the
        // failure has to be looked for here before going on.
        if (HasFatalFailure())
            return;
        // The settings must be in place before start(). With three free failures, the fourth login
        // attempt for a name or from an address is the first to be held back.
        config.loginFreeFailures = 3;
        config.trustForwardedFor = true;
        // Sessions kept as long as they may be: a change this portal makes must still count at
        // once.
        config.sessionRecheck = std::chrono::seconds(15);
        start();
        if (HasFatalFailure())
            return;
        addOffices();
        for (const char* role : { "supervisor", "listener", "auditor" }) // setup made the admin
            addUser(QLatin1String(role), QLatin1String(role), { QStringLiteral("North") });
        // The seed and size fix the audio's bytes, so a test can make the same 50000 bytes again
        // and compare them with what the portal serves.
        north
            = addCall(QStringLiteral("n1"), 1, archivetest::audioBytes(1, 50000), QStringLiteral("+1 (555) 010-2030"));
        south = addCall(QStringLiteral("s1"), 2, archivetest::audioBytes(2, 30000), QStringLiteral("555 777 8888"));
    }

    // Counts entries by exact actor and action, so tests can tell a play from a download or a
    // refusal from a search.
    std::int64_t logged(const QString& actor, const QString& action)
    {
        return scratch->number("SELECT count(*) FROM access_log WHERE actor = $1::text AND action = $2::text",
            { PgValue::text(actor), PgValue::text(action) });
    }

    archive::RecordingKey north;
    archive::RecordingKey south;
};

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TEST_F(PortalApi, everyRouteUnderEveryRoleIsAnsweredOrRefusedAndLogged)
{
    // One request and the status each role should get for it. The same list is sent by the four
    // roles in turn, so a request that changes something must leave the later roles' expectations
    // valid.
    struct Route {
        QByteArray method;
        QString path;
        QByteArray body;
        int admin, supervisor, listener, auditor;
    };
    // Both paths name the North call, which lies within the offices of the supervisor and the
    // listener; a 403 here therefore comes from the role and not from the station.
    const QString call = callPath(north);
    const QString exportPath
        = QStringLiteral("/api/v1/export?call=%1:%2:%3").arg(north.startTime).arg(north.recordId).arg(north.station);
    // The PATCH of the listener's offices sets North, which the listener already has. The admin's
    // turn comes first, and any other value would change what the listener can reach in its own
    // turn.
    const std::vector<Route> routes {
        { "GET", QStringLiteral("/api/v1/session"), {}, 200, 200, 200, 200 },
        { "GET", QStringLiteral("/api/v1/calls?number=555"), {}, 200, 200, 200, 403 },
        { "GET", call, {}, 200, 200, 200, 403 },
        { "GET", call + QStringLiteral("/audio"), {}, 200, 200, 200, 403 },
        { "GET", call + QStringLiteral("/audio?download=1"), {}, 200, 200, 403, 403 },
        { "PATCH", call, json({ { QStringLiteral("mark"), true } }), 200, 200, 403, 403 },
        { "PATCH", call, json({ { QStringLiteral("hold"), true } }), 200, 200, 403, 403 },
        { "PATCH", call, json({ { QStringLiteral("memo"), QStringLiteral("checked") } }), 200, 200, 403, 403 },
        { "GET", exportPath, {}, 200, 200, 403, 403 },
        { "GET", QStringLiteral("/api/v1/stations"), {}, 200, 200, 200, 403 },
        { "GET", QStringLiteral("/api/v1/offices"), {}, 200, 200, 200, 403 },
        { "PUT", QStringLiteral("/api/v1/offices/East"),
            json({ { QStringLiteral("stations"), QJsonArray { QStringLiteral("e1") } } }), 200, 403, 403, 403 },
        { "GET", QStringLiteral("/api/v1/access-log"), {}, 200, 403, 403, 200 },
        { "GET", QStringLiteral("/api/v1/access-log.csv"), {}, 200, 403, 403, 200 },
        { "GET", QStringLiteral("/api/v1/users"), {}, 200, 403, 403, 403 },
        { "PATCH", QStringLiteral("/api/v1/users/listener"),
            json({ { QStringLiteral("offices"), QJsonArray { QStringLiteral("North") } } }), 200, 403, 403, 403 },
    };
    const QStringList roles { QStringLiteral("admin"), QStringLiteral("supervisor"), QStringLiteral("listener"),
        QStringLiteral("auditor") };
    for (const QString& role : roles) {
        const Session s = login(role);
        int refused = 0;
        for (const Route& r : routes) {
            const int expected = role == u"admin" ? r.admin
                : role == u"supervisor"           ? r.supervisor
                : role == u"listener"             ? r.listener
                                                  : r.auditor;
            SCOPED_TRACE(role.toStdString() + " " + r.method.toStdString() + " " + r.path.toStdString());
            const Reply reply = request(r.method, r.path, &s, r.body);
            EXPECT_EQ(reply.status, expected) << reply.body.toStdString();
            // Counts the expected refusals, not the received ones, so the comparison with the log
            // below is independent of the replies. It is made before the two user requests that
            // follow, which add two more refusals for each role but admin.
            refused += expected == 403 ? 1 : 0;
        }
        // Every refusal is in the log under the user's name.
        EXPECT_EQ(logged(role, QStringLiteral("denied")), refused) << role.toStdString();
        // A user added and removed by the admin; refused for every other role.
        const QString name = QStringLiteral("new-") + role;
        // The name contains the role, so the four attempts do not collide.
        const int added = request("POST", QStringLiteral("/api/v1/users"), &s,
            json({ { QStringLiteral("name"), name }, { QStringLiteral("password"), QStringLiteral("another long one") },
                { QStringLiteral("role"), QStringLiteral("listener") } }))
                              .status;
        EXPECT_EQ(added, role == u"admin" ? 201 : 403);
        // The admin deletes the user just added. The others have none of their own and aim at the
        // listener, who exists, so that 403 is about the role and not about a missing user.
        EXPECT_EQ(request("DELETE",
                      QStringLiteral("/api/v1/users/") + (role == u"admin" ? name : QStringLiteral("listener")), &s)
                      .status,
            role == u"admin" ? 204 : 403);
        // The cookie is used once more after the logout: the server must have ended the session,
        // not merely asked the client to forget it.
        EXPECT_EQ(request("DELETE", QStringLiteral("/api/v1/session"), &s).status, 204);
        EXPECT_EQ(request("GET", QStringLiteral("/api/v1/session"), &s).status, 401);
    }
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/calls")).status, 401);
    // What each did is in the log: the supervisor's mark, memo and hold, plays and downloads.
    EXPECT_EQ(logged(QStringLiteral("supervisor"), QStringLiteral("hold")), 1);
    // One entry for the audio request with download=1. The supervisor's export is not counted
    // under this action.
    EXPECT_EQ(logged(QStringLiteral("supervisor"), QStringLiteral("download")), 1);
    // The listener asked for the audio twice, but the refused download leaves no play behind.
    EXPECT_EQ(logged(QStringLiteral("listener"), QStringLiteral("play")), 1);
    // Mark, hold and memo were sent in separate requests. One matching row shows that a change to
    // one field keeps the others and that the South call was not touched.
    EXPECT_EQ(scratch->number("SELECT count(*) FROM recordings WHERE hold AND mark AND memo = 'checked'"), 1);
}

TEST_F(PortalApi, searchFindsPartsOfNumbersSeparatorsIgnoredWithinTheUsersStationsAndPagesByKeyset)
{
    const Session listener = login(QStringLiteral("listener")); // North only
    const Session admin = login(QStringLiteral("admin"));
    struct Case {
        const char* query;
        const Session* who;
        int found;
    };
    // Digits are compared without separators: 555-010 becomes 555010, which is part of
    // 15550102030. The South number 5557778888 contains 7778888, and 555 is in both.
    const Case cases[] {
        { "number=555-010", &admin, 1 }, // "+1 (555) 010-2030"
        { "number=5550102", &admin, 1 }, { "number=7778888", &admin, 1 }, { "number=555", &admin, 2 },
        { "number=555", &listener, 1 }, // the South call is not the listener's
        { "station=s1", &listener, 0 }, { "office=South", &admin, 1 }, { "number=555&min_length=1000", &admin, 0 },
        { "number=100%25", &admin, 0 }, // a pattern character is a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Reply r = request("GET", QStringLiteral("/api/v1/calls?") + QLatin1String(c.query), c.who);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        EXPECT_EQ(r.json().value(QStringLiteral("total")).toInt(), c.found);
        EXPECT_EQ(r.json().value(QStringLiteral("calls")).toArray().size(), c.found);
    }
    // A call outside the user's stations is answered as if it did not exist, not with 403, so the
    // reply does not reveal that it is there.
    EXPECT_EQ(request("GET", callPath(south), &listener).status, 404);
    EXPECT_EQ(request("GET", callPath(south) + QStringLiteral("/audio"), &listener).status, 404);

    // With the calls from SetUp() this makes nine, which fill exactly three pages of three.
    for (int i = 0; i < 7; ++i)
        addCall(QStringLiteral("n2"), 100 + i, archivetest::audioBytes(i, 100));
    // Links go into a set, so a call that came on two pages would count once and leave fewer than
    // nine.
    QSet<QString> seen;
    QString after;
    int pages = 0;
    do {
        const Reply r = request("GET",
            QStringLiteral("/api/v1/calls?sort=length&order=asc&limit=3")
                + (after.isEmpty() ? QString() : QStringLiteral("&after=") + after),
            &admin);
        ASSERT_EQ(r.status, 200);
        for (const QJsonValue& v : r.json().value(QStringLiteral("calls")).toArray())
            seen.insert(v.toObject().value(QStringLiteral("link")).toString());
        after = r.json().value(QStringLiteral("next")).toString();
        // The limit of ten pages ends the loop even if the server kept returning a next key.
        ++pages;
    } while (!after.isEmpty() && pages < 10);
    EXPECT_EQ(seen.size(), 9);
    // The third page is full and still carries no next key; otherwise there would be a fourth,
    // empty page.
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/calls?after=garbage!"), &admin).status, 400);
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/calls?from=x"), &admin).status, 400);
    // The two searches are the listener's cases in the table above. The two requests that ended in
    // 404 are not searches.
    EXPECT_EQ(logged(QStringLiteral("listener"), QStringLiteral("search")), 2);
}

TEST_F(PortalApi, audioIsServedByRangeWithItsTypeAndTag)
{
    const Session s = login(QStringLiteral("supervisor"));
    const QByteArray audio = archivetest::audioBytes(1, 50000);
    const QString path = callPath(north) + QStringLiteral("/audio");
    const Reply whole = request("GET", path, &s);
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, audio);
    EXPECT_EQ(whole.header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    const QByteArray etag = whole.header("ETag");
    EXPECT_FALSE(etag.isEmpty());
    // The expected part of the audio is given as an offset and a length, while Content-Range names
    // the first and last byte, both included, and the total size.
    struct Case {
        const char* range;
        int status;
        qsizetype first, length;
        const char* contentRange;
    };
    // The last 300 of 50000 bytes start at 49700. An end past the audio is cut to 49999, which
    // leaves 10 bytes from 49990. A start of 50000 is one past the last byte, so nothing can be
    // served and the answer gives only the size.
    const Case cases[] {
        { "bytes=100-", 206, 100, 49900, "bytes 100-49999/50000" },
        { "bytes=-300", 206, 49700, 300, "bytes 49700-49999/50000" }, { "bytes=0-0", 206, 0, 1, "bytes 0-0/50000" },
        { "bytes=49990-60000", 206, 49990, 10, "bytes 49990-49999/50000" },
        { "bytes=50000-", 416, 0, 0, "bytes */50000" },
        { "bytes=9-2", 200, 0, 50000, "" }, // not a range: the whole body
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const Reply r = request("GET", path, &s, {}, { { "Range", c.range } });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("Content-Range"), QByteArray(c.contentRange));
        // The body of a 416 is not part of the audio, so it is not compared.
        if (c.status != 416) {
            EXPECT_EQ(r.body, audio.mid(c.first, c.length));
        }
    }
    const Reply several = request("GET", path, &s, {}, { { "Range", "bytes=0-9,1000-1019" } });
    EXPECT_EQ(several.status, 206);
    EXPECT_TRUE(several.header("Content-Type").startsWith("multipart/byteranges; boundary="));
    // The blank line ends a part's own headers, so the audio bytes must follow it directly.
    EXPECT_TRUE(several.body.contains("Content-Range: bytes 0-9/50000\r\n\r\n" + audio.mid(0, 10)));
    EXPECT_TRUE(several.body.contains("Content-Range: bytes 1000-1019/50000\r\n\r\n" + audio.mid(1000, 20)));
    // The client already holds this version, so no body is sent again.
    EXPECT_EQ(request("GET", path, &s, {}, { { "If-None-Match", etag } }).status, 304);
    // An outdated If-Range: the whole, current body.
    EXPECT_EQ(request("GET", path, &s, {}, { { "Range", "bytes=5-" }, { "If-Range", "\"old\"" } }).status, 200);
    const Reply download = request("GET", path + QStringLiteral("?download=1"), &s);
    EXPECT_TRUE(download.header("Content-Disposition").startsWith("attachment; filename=\"n1_"));
    // The caller is +1 (555) 010-2030: spaces and parentheses each become an underscore, which
    // gives two in a row on both sides of 555, while the plus and the hyphen stay.
    EXPECT_TRUE(download.header("Content-Disposition").contains("_+1__555__010-2030.mp3\""));
    // One play per listening: seeks (ranges not from the start) add none.
    EXPECT_EQ(logged(QStringLiteral("supervisor"), QStringLiteral("play")), 5);
}

TEST_F(PortalApi, audioKeptInMemoryIsTheArchivesAndANewCopyIsReadAfresh)
{
    // Four slices of the cache and a bit: ranges across their edges, twice (the second from
    // memory), then after the station sent a new copy.
    constexpr int kSize = 4 * 64 * 1024 + 1000;
    const auto key = addCall(QStringLiteral("n1"), 30, archivetest::audioBytes(30, kSize));
    const Session s = login(QStringLiteral("supervisor"));
    const QString path = callPath(key) + QStringLiteral("/audio");
    struct Case {
        qsizetype first, last;
    };
    // Slices end at multiples of 65536. The first range crosses such an edge by a few bytes, the
    // third is the single byte that opens the third slice, the fourth runs from the fourth slice
    // into the short last one, and the fifth crosses the first edge again with a longer range.
    const Case cases[] { { 65530, 65540 }, { 0, kSize - 1 }, { 131072, 131072 }, { 200000, kSize - 1 }, { 10, 70000 } };
    // The second copy has other bytes and is 7 bytes shorter, so both old content and an old size
    // kept in memory would show.
    for (const QByteArray& audio : { archivetest::audioBytes(30, kSize), archivetest::audioBytes(31, kSize - 7) }) {
        // The size tells the two turns apart: the first copy is already in the archive, and only
        // the second has to be sent.
        if (audio.size() != kSize)
            addCall(QStringLiteral("n1"), 30, audio); // the same call, a new copy
        for (int round = 0; round < 2; ++round) {
            for (const Case& c : cases) {
                // Ranges were written for the first copy. For the second, whose last byte is
                // 263136 and not 263143, the end is moved back to fit.
                const qsizetype last = std::min(c.last, audio.size() - 1);
                SCOPED_TRACE(QStringLiteral("%1-%2, round %3").arg(c.first).arg(last).arg(round).toStdString());
                const Reply r = request("GET", path, &s, {},
                    { { "Range", "bytes=" + QByteArray::number(c.first) + '-' + QByteArray::number(last) } });
                ASSERT_EQ(r.status, 206);
                // Compared inside EXPECT_TRUE, so a mismatch does not print both bodies, which can
                // be over 250 KB each.
                EXPECT_TRUE(r.body == audio.mid(c.first, last - c.first + 1));
            }
        }
        // The whole body must also be right after the ranges have filled the memory.
        EXPECT_TRUE(request("GET", path, &s).body == audio);
    }
}

TEST_F(PortalApi, peaksAreMadeOnceFromTheAudio)
{
    // A WAV of a second at 8000 Hz: silence, then a full-scale half second.
    QByteArray samples(16000, '\0');
    // The bytes ff 7f are 0x7fff in little-endian order, which is 32767, the largest 16-bit
    // sample. At 2 bytes a sample, offset 8000 is half a second in.
    for (int i = 8000; i < 16000; i += 2) {
        samples[i] = char(0xff);
        samples[i + 1] = char(0x7f);
    }
    // WAV stores its numbers with the low byte first, whatever the machine's own order is.
    auto le32 = [](std::uint32_t v) {
        const char b[4] = { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
        return QByteArray(b, 4);
    };
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data chunk's header and the samples, hence 36 + 16000. The short strings carry an explicit
    // length because they contain zero bytes, at which they would otherwise end.
    const QByteArray wav = "RIFF" + le32(36 + 16000) + "WAVEfmt " + le32(16) + QByteArray("\x01\x00\x01\x00", 4)
        + le32(8000) + le32(16000) + QByteArray("\x02\x00\x10\x00", 4) + "data" + le32(16000) + samples;
    const auto key = addCall(QStringLiteral("n1"), 9, wav, QStringLiteral("1"), QStringLiteral("wav"));
    const Session s = login(QStringLiteral("listener"));
    const Reply r = request("GET", callPath(key) + QStringLiteral("/peaks"), &s);
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const QJsonArray peaks = r.json().value(QStringLiteral("peaks")).toArray();
    EXPECT_EQ(r.json().value(QStringLiteral("duration_ms")).toInt(), 1000);
    // 50 values for 1000 ms are one for each 20 ms, or 160 samples. The first lies in the silence
    // and the last in the full-scale half.
    ASSERT_EQ(peaks.size(), 50);
    EXPECT_EQ(peaks[0].toDouble(), 0.0);
    EXPECT_EQ(peaks[49].toDouble(), 1.0);
    EXPECT_EQ(scratch->number("SELECT count(*) FROM portal.peaks"), 1);
    // The second answer must equal the first byte for byte, so what was stored loses nothing
    // against what was computed.
    EXPECT_EQ(request("GET", callPath(key) + QStringLiteral("/peaks"), &s).body, r.body);
    EXPECT_EQ(request("GET", callPath(north) + QStringLiteral("/peaks"), &s).status, 422); // random bytes are no MP3
}

TEST_F(PortalApi, stateChangesFromElsewhereAreRefused)
{
    const Session s = login(QStringLiteral("supervisor"));
    const QByteArray mark = json({ { QStringLiteral("mark"), true } });
    // The copies keep the valid cookie and differ only in the token, so the refusal cannot come
    // from a missing session.
    Session noToken = s;
    noToken.csrf.clear();
    Session wrongToken = s;
    wrongToken.csrf = "0000";
    EXPECT_EQ(request("PATCH", callPath(north), &noToken, mark).status, 403);
    EXPECT_EQ(request("PATCH", callPath(north), &wrongToken, mark).status, 403);
    // Here the token is right and the origin alone is foreign.
    EXPECT_EQ(request("PATCH", callPath(north), &s, mark, { { "Origin", "http://evil.example" } }).status, 403);
    // Browsers let a page send text/plain to another site without asking that site first, so a
    // body of this type is refused even with a valid token.
    EXPECT_EQ(request("PATCH", callPath(north), &s, mark, { { "Content-Type", "text/plain" } }).status, 403);
    // A login has no session yet and so no token to check; the origin must be enough to refuse it,
    // even with the right password.
    EXPECT_EQ(request("POST", QStringLiteral("/api/v1/session"), nullptr,
                  json({ { QStringLiteral("name"), QStringLiteral("admin") },
                      { QStringLiteral("password"), QLatin1String(kPassword) } }),
                  { { "Origin", "http://evil.example" } })
                  .status,
        403);
    // The refusals must also have changed nothing. The same request without the alterations then
    // succeeds, which shows that its path and body were not the reason.
    EXPECT_EQ(scratch->number("SELECT count(*) FROM recordings WHERE mark"), 0);
    EXPECT_EQ(request("PATCH", callPath(north), &s, mark).status, 200);
    EXPECT_EQ(scratch->number("SELECT count(*) FROM recordings WHERE mark"), 1);
}

TEST_F(PortalApi, sessionsEndWhenIdleOrOldAndTheCookieIsSafe)
{
    const QByteArray raw = request("POST", QStringLiteral("/api/v1/session"), nullptr,
        json({ { QStringLiteral("name"), QStringLiteral("admin") },
            { QStringLiteral("password"), QLatin1String(kPassword) } }))
                               .header("Set-Cookie");
    // HttpOnly keeps the cookie from scripts, and SameSite=Strict keeps the browser from sending
    // it with requests that start on other sites.
    EXPECT_TRUE(raw.contains("; HttpOnly")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("; SameSite=Strict"));
    // Two sessions of the same user, so that each limit can be reached by itself.
    const Session idle = login(QStringLiteral("admin"));
    const Session old = login(QStringLiteral("admin"));
    const QByteArray token = idle.cookie.split('=').last();
    // Only digests are kept.
    EXPECT_EQ(scratch->number("SELECT count(*) FROM portal.sessions WHERE token_hash LIKE '%' || $1::text || '%'",
                  { PgValue::text(QString::fromLatin1(token)) }),
        0);
    // The test holds the token and the table its SHA-256 in hex, so the row is found by hashing in
    // SQL. One second past the limit avoids a test on the exact boundary.
    scratch->query(
        "UPDATE portal.sessions SET last_seen = now() - make_interval(secs => $1::bigint) WHERE token_hash = "
        "encode(sha256(convert_to($2::text, 'UTF8')), 'hex')",
        { PgValue::number(config.sessionIdle.count() + 1), PgValue::text(QString::fromLatin1(token)) });
    // Only the creation time moves and last_seen stays recent, so age alone has to end this
    // session.
    scratch->query("UPDATE portal.sessions SET created = now() - make_interval(secs => $1::bigint) WHERE token_hash = "
                   "encode(sha256(convert_to($2::text, 'UTF8')), 'hex')",
        { PgValue::number(config.sessionAbsolute.count() + 1),
            PgValue::text(QString::fromLatin1(old.cookie.split('=').last())) });
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/session"), &idle).status, 401);
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/session"), &old).status, 401);
    // Neither a password nor a token reaches the log.
    EXPECT_EQ(scratch->number(
                  "SELECT count(*) FROM access_log WHERE detail LIKE '%horse%' OR detail LIKE '%' || $1::text || '%'",
                  { PgValue::text(QString::fromLatin1(token)) }),
        0);
}

TEST_F(PortalApi, whatThePortalChangesCountsAtOnceForSessionsItKeeps)
{
    const Session supervisor = login(QStringLiteral("supervisor"));
    const Session listener = login(QStringLiteral("listener")); // North: n1, n2
    const Session admin = login(QStringLiteral("admin"));
    // Returns the total, or the negated status when the request failed, so that -401 cannot be
    // taken for a number of calls.
    auto found = [&](const Session& s) {
        const Reply r = request("GET", QStringLiteral("/api/v1/calls"), &s);
        return r.status == 200 ? r.json().value(QStringLiteral("total")).toInt() : -r.status;
    };
    // These requests let the portal keep what it knows about both sessions; without them the
    // changes below would not be tested against anything remembered.
    EXPECT_EQ(found(listener), 1); // kept from here on
    EXPECT_EQ(found(supervisor), 1);
    // The listener's offices change: South now.
    ASSERT_EQ(request("PATCH", QStringLiteral("/api/v1/users/listener"), &admin,
                  json({ { QStringLiteral("offices"), QJsonArray { QStringLiteral("South") } } }))
                  .status,
        200);
    const Reply r = request("GET", QStringLiteral("/api/v1/calls"), &listener);
    ASSERT_EQ(r.status, 200);
    // North and South hold one call each, so the count is 1 before and after the change. The
    // station has to be read to see that it is the other call.
    ASSERT_EQ(r.json().value(QStringLiteral("calls")).toArray().size(), 1);
    EXPECT_EQ(
        r.json().value(QStringLiteral("calls")).toArray()[0].toObject().value(QStringLiteral("station")).toString(),
        QStringLiteral("s1"));
    // An office's stations change.
    ASSERT_EQ(request("PUT", QStringLiteral("/api/v1/offices/South"), &admin,
                  json({ { QStringLiteral("stations"), QJsonArray { QStringLiteral("s1"), QStringLiteral("n1") } } }))
                  .status,
        200);
    // The listener's own record is unchanged here; the second call comes from the office now
    // including n1 beside s1.
    EXPECT_EQ(found(listener), 2);
    // A disabled user is out; a session logged out is gone.
    ASSERT_EQ(request("PATCH", QStringLiteral("/api/v1/users/supervisor"), &admin,
                  json({ { QStringLiteral("disabled"), true } }))
                  .status,
        200);
    // The supervisor's session is not logged out, yet it stops working as soon as the user is
    // disabled.
    EXPECT_EQ(found(supervisor), -401);
    EXPECT_EQ(request("DELETE", QStringLiteral("/api/v1/session"), &listener).status, 204);
    EXPECT_EQ(found(listener), -401);
}

TEST_F(PortalApi, theTotalIsCountedUpToAThousandAndAPageIsTheCallsOwnRow)
{
    // Inserted directly as 1005 rows, five more than the count goes to. Their start times lie one
    // second apart, going back from an hour ago, and their ids run from 1001 to 2005.
    scratch->query("INSERT INTO recordings (station, record_id, start_time, format, audio) SELECT 'n2', 1000 + i, "
                   "to_timestamp($1::bigint - i), 'mp3', '\\x00' FROM generate_series(1, 1005) AS i",
        { PgValue::number(now - 3600) });
    const Session s = login(QStringLiteral("admin"));
    // exact says whether total is the real number of matches or merely the point where counting
    // stopped; shown is the length of the page.
    struct Case {
        const char* query;
        int total;
        bool exact;
        int shown;
    };
    // The first case gives no limit and gets 50 rows. In the second, the repeated station
    // parameter adds up, so the calls of both stations are found.
    const Case cases[] {
        { "station=n2", 1000, false, 50 }, // more than the count goes to
        { "station=n1&station=s1", 2, true, 2 }, // a short first page is all there is
        { "station=n2&limit=3&min_length=0&max_length=0&number=", 1000, false, 3 },
        { "station=n2&hold=true", 0, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Reply r = request("GET", QStringLiteral("/api/v1/calls?") + QLatin1String(c.query), &s);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        EXPECT_EQ(r.json().value(QStringLiteral("total")).toInt(), c.total);
        EXPECT_EQ(r.json().value(QStringLiteral("total_exact")).toBool(), c.exact);
        EXPECT_EQ(r.json().value(QStringLiteral("calls")).toArray().size(), c.shown);
    }
    // A later page tells no total.
    const QString next = request("GET", QStringLiteral("/api/v1/calls?station=n2"), &s)
                             .json()
                             .value(QStringLiteral("next"))
                             .toString();
    // The rest of the filter is sent again with the key, and a client has to keep the total it got
    // with the first page.
    const Reply later = request("GET", QStringLiteral("/api/v1/calls?station=n2&after=") + next, &s);
    EXPECT_FALSE(later.json().contains(QStringLiteral("total")));
    // A page's row is the call's own, as its page shows it (one writer of the fields for both).
    scratch->query("UPDATE recordings SET memo = 'a \"quoted\" memo\\' || chr(10) || '\u00e9', mark = true, "
                   "caller_name = 'Ann' WHERE station = 'n1'");
    const QJsonObject row = request("GET", QStringLiteral("/api/v1/calls?station=n1"), &s)
                                .json()
                                .value(QStringLiteral("calls"))[0]
                                .toObject();
    const QJsonObject call = request("GET", callPath(north), &s).json();
    // Goes over the row's fields only, so the call's own page may hold more, such as its
    // verification.
    for (auto it = row.begin(); it != row.end(); ++it)
        EXPECT_EQ(it.value().toVariant(), call.value(it.key()).toVariant()) << it.key().toStdString();
    // Without a fixed number of fields, an empty row would pass the loop above unnoticed.
    EXPECT_EQ(row.size(), 14);
    EXPECT_EQ(row.value(QStringLiteral("memo")).toString(), QStringLiteral("a \"quoted\" memo\\\n\u00e9"));
}

TEST_F(PortalApi, aSearchWhoseLogEntryCannotBeWrittenIsNotAnswered)
{
    const Session s = login(QStringLiteral("admin"));
    // Taking away the right to insert makes the log entry fail while reading the calls would still
    // work. The portal must then withhold the result, since otherwise someone could see calls
    // without leaving a trace.
    scratch->query("REVOKE INSERT ON access_log FROM \"zev100rs-portal\"");
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/calls?number=555"), &s).status, 503);
    // Opening a single call depends on its log entry just as a search does.
    EXPECT_EQ(request("GET", callPath(north), &s).status, 503);
    scratch->query("GRANT INSERT ON access_log TO \"zev100rs-portal\"");
    // The portal recovers as soon as the right is back, without a restart.
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/calls?number=555"), &s).status, 200);
}

TEST_F(PortalApi, theLogsWriterKeepsOneChainForManyThreadsAndEachOnesOrder)
{
    // This writer is separate from the running portal's and writes to the same log, so their
    // entries share one chain.
    portal::AccessLogWriter writer(portalConnection());
    constexpr int kThreads = 6;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    std::atomic<int> written { 0 };
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread's entries one after the other (each waited for), the threads at once.
            for (int i = 0; i < kEach; ++i) {
                archive::AccessEntry e;
                e.source = QStringLiteral("test");
                e.actor = QStringLiteral("t%1").arg(t);
                e.action = QStringLiteral("search");
                e.detail = QString::number(i);
                // wait() is true once the entry is written. Waiting before the next submit fixes
                // the order within a thread, while the order between threads is left open.
                written += writer.submit(e)->wait() ? 1 : 0;
            }
        });
    // All threads must have ended before the counter and the log are read.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(written, kThreads * kEach);
    archive::PgConnection db;
    ASSERT_TRUE(db.open(portalConnection()));
    // Two entries linked to the same predecessor, as racing writers could produce, would show up
    // here as a break.
    const auto check = archive::verifyAccessLog(db);
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->firstBroken) << check->why.toStdString();
    for (int t = 0; t < kThreads; ++t) {
        // For one thread this gives 0,1,2 and so on up to 39 in the order of the ids. The source
        // keeps the portal's own entries out.
        const QString order = scratch->text("SELECT string_agg(detail, ',' ORDER BY id) FROM access_log WHERE "
                                            "source = 'test' AND actor = $1::text",
            { PgValue::text(QStringLiteral("t%1").arg(t)) });
        QStringList expected;
        for (int i = 0; i < kEach; ++i)
            expected.append(QString::number(i));
        EXPECT_EQ(order, expected.join(u','));
    }
    // One that cannot reach the archive fails its entries, and a stopped one takes none.
    portal::AccessLogWriter nowhere(QStringLiteral("host=/nonexistent dbname=archive"));
    // A connection that cannot be made is reported through wait() like any other failed entry, so
    // the caller gets an answer and does not hang.
    EXPECT_FALSE(nowhere.submit(archive::AccessEntry {})->wait());
    writer.stop();
    // After stop() a submit still returns something to wait for, and it is false at once for the
    // caller to act on.
    EXPECT_FALSE(writer.submit(archive::AccessEntry {})->wait());
}

TEST_F(PortalApi, aCallsChainIsCheckedFromTheArchivesCopyOfTheStationsEvidence)
{
    // Three calls of one station in its chain, the manifest signed over the first two of them.
    QList<archive::CallRow> rows;
    archive::ArchiveClient client;
    ASSERT_TRUE(client.open(scratch->connection())) << client.lastError().text.toStdString();
    QList<archive::ArchiveClient::Upload> uploads;
    for (int id = 21; id <= 23; ++id) {
        archive::ArchiveClient::Upload u;
        u.audio = archivetest::audioBytes(id, 4000);
        // The id is part of the start time, so the three calls differ in that as well.
        u.recording.key = { QStringLiteral("n1"), id, now - 100 - id };
        u.recording.lengthSeconds = id;
        u.recording.callerId = QStringLiteral("555 01%1").arg(id);
        u.recording.format = QStringLiteral("mp3");
        u.recording.sha256 = QString::fromLatin1(QCryptographicHash::hash(u.audio, QCryptographicHash::Sha256).toHex());
        u.recording.pauses = QStringLiteral("100:200");
        uploads.append(u);
        // The chain is made from the same values that were uploaded. The check compares entry and
        // archive row, so a field left out here would read as a difference.
        archive::CallRow row;
        row.recording = u.recording;
        row.sha256 = u.recording.sha256;
        row.pauses = u.recording.pauses;
        rows.append(row);
    }
    ASSERT_TRUE(client.upsert(uploads)) << client.lastError().text.toStdString();
    // As a desk sends them, with the stations' role that --setup made.
    client.close();
    // Derived from the scratch database's name, so that tests on different databases do not share
    // a role.
    const QByteArray desk = scratch->name().toLatin1() + "_desk"; // roles outlive databases
    // A run that stopped early may have left the role behind, and creating it would then fail.
    scratch->query(("DROP ROLE IF EXISTS " + desk).constData());
    scratch->query(("CREATE ROLE " + desk + " LOGIN IN ROLE archive_station").constData());
    ASSERT_TRUE(client.open(scratch->connection() + QStringLiteral(" user=") + QString::fromLatin1(desk)))
        << client.lastError().text.toStdString();
    QTemporaryDir keys;
    // The chain has four entries: the genesis as 1 and the calls 21, 22 and 23 as 2, 3 and 4.
    // Signing three covers the genesis and the first two calls.
    const portaltest::SignedChain c = portaltest::makeChain(keys.path(), QStringLiteral("n1"), rows, 3);
    ASSERT_TRUE(client.addStationKey(QStringLiteral("n1"), c.keyId, QString::fromLatin1(c.publicKeyFile)));
    ASSERT_TRUE(client.addChainEntries(QStringLiteral("n1"), c.chain, c.entries));
    // The number 3 and the hash at index 2 must match what the signed manifest says, since both
    // name its last covered entry.
    ASSERT_TRUE(client.addManifest(QStringLiteral("n1"),
        { QStringLiteral("manifest-1.txt"), c.chain, 3, c.entries[2].strHash, QString::fromUtf8(c.manifest),
            QString::fromUtf8(c.signature) }));
    const Session s = login(QStringLiteral("supervisor"));
    auto verification = [&](const archive::RecordingKey& key) {
        return request("GET", callPath(key), &s).json().value(QStringLiteral("verification")).toObject();
    };
    const QJsonObject first = verification(rows[0].recording.key);
    // The digest is about the audio's bytes and the chain about the evidence entry; the two
    // results are reported separately.
    EXPECT_EQ(first.value(QStringLiteral("digest")).toString(), QStringLiteral("matches"));
    EXPECT_EQ(first.value(QStringLiteral("chain")).toString(), QStringLiteral("verified"))
        << first.value(QStringLiteral("chain_detail")).toString().toStdString();
    EXPECT_EQ(first.value(QStringLiteral("key_id")).toString(), c.keyId);
    EXPECT_EQ(verification(rows[2].recording.key).value(QStringLiteral("chain")).toString(),
        QStringLiteral("unsigned")); // entry 4, after the manifest's three
    // This call was added without any chain entry, so there is nothing to check it against, which
    // is not the same as a failed check.
    EXPECT_EQ(verification(north).value(QStringLiteral("chain")).toString(), QStringLiteral("unknown"));
    // The archive's row changed by hand, then the archive's copy of the entry.
    scratch->query("UPDATE recordings SET caller_id = 'someone else' WHERE station = 'n1' AND record_id = 21");
    // The entry is still intact and signed, but the archive's row no longer says the same.
    EXPECT_EQ(verification(rows[0].recording.key).value(QStringLiteral("chain")).toString(), QStringLiteral("differs"));
    // Now row and entry agree again, so comparing the two would find nothing. The entry no longer
    // fits its own hash, however, and the result turns from differs to broken.
    scratch->query("UPDATE chain_entries SET caller_id = 'someone else' WHERE station = 'n1' AND record_id = 21");
    const QJsonObject broken = verification(rows[0].recording.key);
    EXPECT_EQ(broken.value(QStringLiteral("chain")).toString(), QStringLiteral("broken"));
    EXPECT_TRUE(broken.value(QStringLiteral("chain_detail")).toString().contains(QStringLiteral("altered")));
    client.close();
    scratch->query(("DROP ROLE " + desk).constData());
}

TEST_F(PortalApi, failedLoginsSlowDownPerNameAndPerAddressAndAnUnknownNameReadsTheSame)
{
    // Addresses as a reverse proxy reports them (the portal trusts it here).
    auto attempt = [&](const QString& name, const QString& password, const QByteArray& from) {
        return request("POST", QStringLiteral("/api/v1/session"), nullptr,
            json({ { QStringLiteral("name"), name }, { QStringLiteral("password"), password } }),
            { { "X-Forwarded-For", from } });
    };
    // The two bodies must be equal as well as the status, or the reply would tell which names
    // exist.
    const Reply wrongPassword = attempt(QStringLiteral("listener"), QStringLiteral("wrong"), "10.0.0.1");
    const Reply unknownName = attempt(QStringLiteral("nobody"), QStringLiteral("wrong"), "10.0.0.2");
    EXPECT_EQ(wrongPassword.status, 401);
    EXPECT_EQ(unknownName.status, 401);
    EXPECT_EQ(wrongPassword.body, unknownName.body);
    // Each wrong attempt comes from an address of its own, so no address has more than one
    // failure, and the listener's name alone reaches three.
    attempt(QStringLiteral("listener"), QStringLiteral("wrong"), "10.0.0.3");
    attempt(QStringLiteral("listener"), QStringLiteral("wrong"), "10.0.0.4");
    // Past the free failures even the right password waits, from anywhere.
    const Reply waiting = attempt(QStringLiteral("listener"), QLatin1String(kPassword), "10.0.0.5");
    EXPECT_EQ(waiting.status, 429);
    EXPECT_GE(waiting.header("Retry-After").toInt(), 1);
    // The attempt that was held back is logged as delayed and not as a fourth failure.
    EXPECT_EQ(logged(QStringLiteral("listener"), QStringLiteral("login-failed")), 3);
    EXPECT_EQ(logged(QStringLiteral("listener"), QStringLiteral("login-delayed")), 1);
    // One address trying many names waits too, whichever name comes next.
    for (const char* name : { "x1", "x2", "x3" })
        EXPECT_EQ(attempt(QLatin1String(name), QStringLiteral("wrong"), "10.0.0.9").status, 401);
    // The supervisor has no failures and gives the right password; the wait comes from the address
    // alone. From another address the same login succeeds at once.
    EXPECT_EQ(attempt(QStringLiteral("supervisor"), QLatin1String(kPassword), "10.0.0.9").status, 429);
    EXPECT_EQ(attempt(QStringLiteral("supervisor"), QLatin1String(kPassword), "10.0.0.10").status, 200);
    // Once the wait has passed (the failures' time moved back), the right password opens.
    scratch->query("UPDATE portal.login_failures SET last_failure = now() - interval '1 hour'");
    EXPECT_EQ(attempt(QStringLiteral("listener"), QLatin1String(kPassword), "10.0.0.5").status, 200);
}

TEST_F(PortalApi, anExportHoldsTheArchivesBytesAndTheCallLog)
{
    const Session s = login(QStringLiteral("admin"));
    // Both calls from SetUp() have 555 in their number.
    const Reply r = request("GET", QStringLiteral("/api/v1/export?number=555"), &s);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/zip");
    QTemporaryDir dir;
    QFile zip(dir.filePath(QStringLiteral("calls.zip")));
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(r.body);
    // Closed before unzip reads it, so that all bytes are on disk.
    zip.close();
    QProcess unzip;
    unzip.setWorkingDirectory(dir.path());
    // A separate program unpacks the archive, so the format is judged by something other than the
    // code that wrote it; it must be installed where the tests run.
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-q"), zip.fileName() });
    ASSERT_TRUE(unzip.waitForFinished(30000));
    ASSERT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    // Lists files of the top folder only. The audio lies in a folder for each station, and
    // calls.zip is the test's own.
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.removeAll(QStringLiteral("calls.zip"));
    EXPECT_EQ(files, QStringList { QStringLiteral("calllog.csv") });
    for (const auto& [key, seed, size] : { std::tuple { north, 1, 50000 }, std::tuple { south, 2, 30000 } }) {
        const QStringList found = QDir(dir.filePath(key.station)).entryList(QDir::Files);
        ASSERT_EQ(found.size(), 1);
        QFile f(dir.filePath(key.station + u'/' + found.front()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), archivetest::audioBytes(seed, size));
    }
    QFile csv(dir.filePath(QStringLiteral("calllog.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // The three bytes in front are the UTF-8 byte order mark, by which spreadsheet programs
    // recognise the encoding.
    EXPECT_TRUE(lines[0].startsWith("\xEF\xBB\xBFStation,ID,Start time,Length,Channel,Caller,Caller name"));
    EXPECT_EQ(lines.size(), 4); // header, two calls, the empty rest after the last CRLF
    // One request leaves two entries, one for each call exported.
    EXPECT_EQ(logged(QStringLiteral("admin"), QStringLiteral("export")), 2);
}

TEST_F(PortalApi, theAccessLogOnlyGrowsAndARowTakenOutIsFound)
{
    const Session s = login(QStringLiteral("auditor"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(request("GET", QStringLiteral("/api/v1/calls"), &s).status, 403); // each one logged
    archive::PgConnection portalRole;
    ASSERT_TRUE(portalRole.open(portalConnection()));
    // These run under the portal's own role. 42501 is PostgreSQL's code for a missing privilege,
    // so the role lacks the right itself and the refusal does not rest on a trigger.
    for (const char* sql : { "DELETE FROM access_log", "UPDATE access_log SET actor = 'x'", "TRUNCATE access_log" }) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(portalRole.run(sql));
        EXPECT_EQ(portalRole.lastError().sqlState, "42501");
    }
    auto check = archive::verifyAccessLog(portalRole);
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->firstBroken);
    const std::int64_t entries = check->entries;
    // The auditor's login and the three refusals make at least four, which the offsets below need.
    ASSERT_GE(entries, 4);
    // The database owner can still take a row out, past the triggers: the next entry shows it.
    const std::int64_t victim = scratch->number("SELECT id FROM access_log ORDER BY id OFFSET 2 LIMIT 1");
    const std::int64_t after = scratch->number("SELECT id FROM access_log ORDER BY id OFFSET 3 LIMIT 1");
    // In this mode PostgreSQL does not fire ordinary triggers for the session. It is switched back
    // right after the change, so that later statements on this connection fire them again.
    scratch->query("SET session_replication_role = replica");
    scratch->query("DELETE FROM access_log WHERE id = $1::bigint", { PgValue::number(victim) });
    scratch->query("SET session_replication_role = origin");
    check = archive::verifyAccessLog(portalRole);
    ASSERT_TRUE(check);
    ASSERT_TRUE(check->firstBroken);
    EXPECT_EQ(*check->firstBroken, after);
    // And a changed row is found at itself.
    scratch->query("SET session_replication_role = replica");
    scratch->query("UPDATE access_log SET actor = 'someone else' WHERE id = (SELECT min(id) FROM access_log)");
    scratch->query("SET session_replication_role = origin");
    check = archive::verifyAccessLog(portalRole);
    ASSERT_TRUE(check && check->firstBroken);
    // The gap from before is still there, further on; the check names the first break it meets,
    // which is now the oldest entry.
    EXPECT_EQ(*check->firstBroken, scratch->number("SELECT min(id) FROM access_log"));
    // A broken chain does not keep the log from being read and exported.
    const Reply csv = request("GET", QStringLiteral("/api/v1/access-log.csv?actor=auditor"), &s);
    EXPECT_EQ(csv.status, 200);
    EXPECT_TRUE(csv.body.startsWith("\xEF\xBB\xBFID,Time (UTC)"));
    EXPECT_TRUE(csv.body.contains(",auditor,login,"));
}

TEST_F(PortalApi, malformedRequestsGetClearAnswers)
{
    const Session s = login(QStringLiteral("admin"));
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/nothing"), &s).status, 404);
    // An id that is not a number makes the path match no call, so it is 404 and not 400.
    EXPECT_EQ(request("GET", QStringLiteral("/api/v1/calls/n1/x/1"), &s).status, 404);
    EXPECT_EQ(request("PATCH", callPath(north), &s, "{not json").status, 400);
    // The JSON is well formed, but mark must be a boolean; the text yes is not converted.
    EXPECT_EQ(
        request("PATCH", callPath(north), &s, json({ { QStringLiteral("mark"), QStringLiteral("yes") } })).status, 400);
    // Password and role would be accepted, which leaves the space and the exclamation mark in the
    // name as the reason.
    EXPECT_EQ(request("POST", QStringLiteral("/api/v1/users"), &s,
                  json({ { QStringLiteral("name"), QStringLiteral("bad name!") },
                      { QStringLiteral("password"), QStringLiteral("long enough pw") },
                      { QStringLiteral("role"), QStringLiteral("listener") } }))
                  .status,
        400);
    EXPECT_EQ(request("GET", QStringLiteral("/no-such-file.js")).status, 404);
    // Sent without a session, and still answered: the page itself holds no call data, which it has
    // to fetch through the API, where a session is required.
    const Reply page = request("GET", QStringLiteral("/call/n1/1/2"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.header("Content-Security-Policy")
                    .startsWith("default-src 'self'; script-src 'self'; style-src 'self' 'nonce-"));
    // The placeholder must be replaced by the nonce that the header announces, or the browser
    // would refuse the page's inline styles.
    EXPECT_FALSE(page.body.contains("__CSP_NONCE__"));
    // 70 KB is 71680 bytes; the request is refused for its size, and the fact that it is not JSON
    // does not come into it.
    EXPECT_EQ(
        request("POST", QStringLiteral("/api/v1/session"), nullptr, QByteArray(qsizetype(70) * 1024, 'x')).status, 413);
}

} // namespace
