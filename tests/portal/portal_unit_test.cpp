// The portal's logic without a socket or a database: configuration, ranges, the ZIP writer,
// the JSON writer, the sessions kept in memory, a call's chain.
#include "portal/AudioCache.h"
#include "portal/ByteRanges.h"
#include "portal/ChainTestSupport.h"
#include "portal/JsonWriter.h"
#include "portal/PortalConfig.h"
#include "portal/SessionCache.h"
#include "portal/Verification.h"
#include "portal/ZipWriter.h"

#include "recorder/evidence/ChainEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

TEST(PortalConfig, faultsNameTheirLine)
{
    struct Case {
        const char* text;
        const char* error; // empty: accepted
    };
    // A fault in one line is reported with that line's number, counted from 1. A fault that shows
    // only once the whole text is read, such as a missing archive or a certificate without its
    // key, carries just the file name. Since the archive value itself holds equals signs, a line
    // is split at its first one.
    const Case cases[] {
        { "archive = host=/tmp dbname=archive\n", "" },
        { "# comment\n\narchive = dbname=a # why\nport = 9000\n", "" },
        { "archive = dbname=a\nport = 70000\n", "portal.conf:2: port: a port from 0 to 65535 is needed" },
        { "archive = dbname=a\nlisten 127.0.0.1\n", "portal.conf:2: \"name = value\" expected" },
        { "colour = blue\n", "portal.conf:1: unknown setting \"colour\"" },
        { "archive = dbname=a password=secret\n", "portal.conf:1: archive: the connection string holds a password" },
        { "archive = dbname=a\nlisten = 192.0.2.1\n", "portal.conf: plain HTTP is only served on a loopback address" },
        { "archive = dbname=a\ntls_certificate = /c.pem\n", "portal.conf: tls_certificate and tls_key go together" },
        { "port = 1\n", "portal.conf: archive (the connection string) is not set" },
        { "archive = dbname=a\nsession_idle_seconds = 10\n", "portal.conf:2: session_idle_seconds: a whole number" },
        { "archive = dbname=a\nsession_recheck_seconds = 0\n", "" },
        { "archive = dbname=a\nsession_recheck_seconds = 16\n", "portal.conf:2: session_recheck_seconds: a whole" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto config = portal::parseConfig(QString::fromUtf8(c.text), QStringLiteral("portal.conf"), error);
        if (*c.error == '\0') {
            EXPECT_TRUE(config) << error.toStdString();
        } else {
            EXPECT_FALSE(config);
            // The start of the message is enough, so the table can leave out the tail, such as the
            // permitted limits of a number.
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
        }
    }
    QString error;
    // The counterpart of the loopback case above: with both TLS settings present an address open
    // to the network is accepted, and cookies are then marked for HTTPS.
    const auto tls = portal::parseConfig(
        QStringLiteral("archive = dbname=a\nlisten = 0.0.0.0\ntls_certificate = c\ntls_key = k\n"), {}, error);
    ASSERT_TRUE(tls);
    EXPECT_TRUE(tls->secureCookies());
}

TEST(ByteRanges, readsEveryForm)
{
    using K = portal::ByteRanges::Kind;
    // Each pair is the first byte and the length, not the last byte. HTTP counts the last byte in,
    // so 0-99 is 100 bytes from 0.
    struct Case {
        const char* header;
        K kind;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    };
    // For a body of 1000 bytes. A range reaching past the end is cut: 990-5000 leaves 10 bytes,
    // and a suffix of 5000 starts at 0. A range starting at 1000 or later is dropped, and the
    // header is unsatisfiable when no other range remains. What can't be parsed, as well as a list
    // of 17 ranges, is answered with the whole body as if no header had come.
    const Case cases[] {
        { "", K::Whole, {} },
        { "bytes=0-99", K::Partial, { { 0, 100 } } },
        { "bytes=900-", K::Partial, { { 900, 100 } } },
        { "bytes=-10", K::Partial, { { 990, 10 } } },
        { "bytes=-5000", K::Partial, { { 0, 1000 } } },
        { "bytes=990-5000", K::Partial, { { 990, 10 } } },
        { "bytes=0-1, 5-6", K::Partial, { { 0, 2 }, { 5, 2 } } },
        { "bytes=1000-", K::Unsatisfiable, {} },
        { "bytes=1000-,2000-3000", K::Unsatisfiable, {} },
        { "bytes=1000-,0-0", K::Partial, { { 0, 1 } } },
        { "bytes=5-1", K::Whole, {} },
        { "items=0-1", K::Whole, {} },
        { "bytes=a-b", K::Whole, {} },
        { "bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8,9-9,10-10,11-11,12-12,13-13,14-14,15-15,16-16", K::Whole, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const portal::ByteRanges r = portal::parseRanges(c.header, 1000);
        EXPECT_EQ(r.kind, c.kind);
        // Stops here on a mismatch, because the loop below indexes the result by the expected
        // count.
        ASSERT_EQ(r.ranges.size(), c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(r.ranges[i].first, c.ranges[i].first);
            EXPECT_EQ(r.ranges[i].length, c.ranges[i].second);
        }
    }
}

TEST(ZipWriter, writesWhatUnzipReadsBack)
{
    portal::ZipWriter zip;
    QByteArray archive;
    // The first entry is 70003 bytes, sent as 17 full pieces of 4096 and one of 371, so its
    // checksum has to carry over from piece to piece. The last entry is empty and never reaches
    // add().
    const QList<std::pair<QString, QByteArray>> entries { { QStringLiteral("a/one.mp3"),
                                                              QByteArray(70000, 'x') + "end" },
        { QStringLiteral("b/two.txt"), "two" }, { QStringLiteral("empty"), {} } };
    for (const auto& [name, bytes] : entries) {
        archive += zip.beginEntry(name, QDateTime(QDate(2024, 5, 1), QTime(13, 7, 10)));
        // In pieces, as a stream sends them.
        for (qsizetype at = 0; at < bytes.size(); at += 4096) {
            const QByteArray piece = bytes.mid(at, 4096);
            // add() only keeps account of the data. The caller sends the bytes itself, between
            // what beginEntry() and endEntry() return, and must pass the same bytes to both in the
            // same order.
            zip.add(piece);
            archive += piece;
        }
        archive += zip.endEntry();
    }
    archive += zip.finish();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("t.zip")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive);
    file.close();
    QProcess unzip;
    // With -t unzip checks the stored checksum of each entry without writing anything. The unzip
    // program has to be installed: if it can't start, the wait below fails.
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-t"), file.fileName() });
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
    // This run writes the entries into the folder that holds t.zip. Its outcome is judged by the
    // files themselves, compared with what went in.
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-q"), file.fileName(), QStringLiteral("-d"), dir.path() });
    ASSERT_TRUE(unzip.waitForFinished(30000));
    for (const auto& [name, bytes] : entries) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(f.readAll(), bytes);
    }
    // The well-known check value of CRC-32 over the nine digits, starting from 0.
    EXPECT_EQ(portal::ZipWriter::crc32(0, "123456789", 9), 0xcbf43926u);
}

TEST(JsonWriter, writesWhatAParserReadsBack)
{
    // Every character that needs an escape, one that may go as it is in UTF-8, and numbers as
    // the database writes them.
    const QString awkward = QStringLiteral("quote \" back \\ nl \n cr \r tab \t bell \a nul ") + QChar(u'\0')
        + QStringLiteral(" \u00e9\u4e2d\U0001F600 end");
    portal::JsonWriter out;
    out.beginObject();
    out.key("text");
    out.value(awkward);
    out.key("list");
    out.beginArray();
    out.value(std::int64_t(-42));
    // number() takes digits as text and writes them without quotes. This one needs more than 32
    // bits, so a detour through int would show.
    out.number("123456789012");
    out.value(true);
    out.null();
    // Empty containers in the middle and at the end of a list: the comma has to depend on what
    // came before in the outer list, not on what the inner one held.
    out.beginObject();
    out.endObject();
    out.beginArray();
    out.endArray();
    out.endArray();
    out.key("empty");
    out.value(QString());
    out.endObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out.bytes(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.bytes().toStdString();
    const QJsonObject o = doc.object();
    EXPECT_EQ(o.value(QStringLiteral("text")).toString(), awkward);
    const QJsonArray list = o.value(QStringLiteral("list")).toArray();
    ASSERT_EQ(list.size(), 6);
    EXPECT_EQ(list[0].toInteger(), -42);
    EXPECT_EQ(list[1].toInteger(), 123456789012);
    EXPECT_TRUE(list[2].toBool());
    EXPECT_TRUE(list[3].isNull());
    EXPECT_TRUE(list[4].isObject());
    EXPECT_TRUE(list[5].isArray());
    EXPECT_EQ(o.value(QStringLiteral("empty")).toString(), QString());
}

class SessionCacheTest : public ::testing::Test {
protected:
    // The cache reads its time from here through the lambda, so a test moves time by adding to it
    // and never sleeps. An entry serves for two seconds unless its session ends sooner.
    std::chrono::steady_clock::time_point now { std::chrono::hours(1) };
    portal::SessionCache cache { std::chrono::seconds(2), [this] { return now; } };
    portal::SessionUser user { QStringLiteral("ann"), portal::Role::Listener, false, { QStringLiteral("n1") }, "x" };
};

TEST_F(SessionCacheTest, anEntryServesForTheRecheckTimeAndNeverPastTheSessionsEnd)
{
    cache.keep("a", user, std::chrono::hours(1), cache.generation());
    cache.keep("b", user, std::chrono::milliseconds(500), cache.generation()); // ends sooner
    ASSERT_TRUE(cache.find("a"));
    EXPECT_EQ(cache.find("a")->stations, user.stations);
    EXPECT_FALSE(cache.find("unknown"));
    // Both ends are exclusive. Entry b is there at 499 ms and gone at 500, its session's end. The
    // steps below bring the clock to 1999 ms, where a still serves, and to 2000, where the recheck
    // time is over although its session has an hour to run.
    now += std::chrono::milliseconds(499);
    EXPECT_TRUE(cache.find("b"));
    now += std::chrono::milliseconds(1);
    EXPECT_FALSE(cache.find("b"));
    now += std::chrono::milliseconds(1499);
    EXPECT_TRUE(cache.find("a"));
    now += std::chrono::milliseconds(1);
    EXPECT_FALSE(cache.find("a"));
}

TEST_F(SessionCacheTest, aChangeEmptiesItAndACheckMadeBeforeTheChangeIsNotKept)
{
    cache.keep("a", user, std::chrono::hours(1), cache.generation());
    // Whoever checks a session notes the generation before reading the user. clear() moves it on,
    // so keep() can tell that the answer is from before the change and drops it; otherwise a
    // user's old rights would serve for another recheck time.
    const std::uint64_t before = cache.generation(); // a check under way while a user changes
    cache.clear();
    EXPECT_FALSE(cache.find("a"));
    cache.keep("b", user, std::chrono::hours(1), before);
    EXPECT_FALSE(cache.find("b"));
    // The key is not barred: the same session is kept again once it was checked under the current
    // generation.
    cache.keep("b", user, std::chrono::hours(1), cache.generation());
    EXPECT_TRUE(cache.find("b"));
}

TEST_F(SessionCacheTest, keepsNothingWhenEverySessionIsToBeChecked)
{
    portal::SessionCache always(std::chrono::seconds(0), [this] { return now; });
    // The session has an hour left, but with a recheck time of 0 the entry is over at once, even
    // though the clock stands still.
    always.keep("a", user, std::chrono::hours(1), always.generation());
    EXPECT_FALSE(always.find("a"));
}

TEST_F(SessionCacheTest, staysWithinItsLimit)
{
    // Fills the cache exactly to its limit. Entry i ends after 100 + i ms, so the jump of one
    // second below ends entries 0 to 900. The last one must outlive it, which needs a kLimit above
    // 901.
    for (int i = 0; i < portal::SessionCache::kLimit; ++i)
        cache.keep(QByteArray::number(i), user, std::chrono::milliseconds(100 + i), cache.generation());
    // Past the limit the ended ones go first: those before 1 s.
    now += std::chrono::seconds(1);
    cache.keep("new", user, std::chrono::hours(1), cache.generation());
    EXPECT_TRUE(cache.find("new"));
    EXPECT_TRUE(cache.find(QByteArray::number(portal::SessionCache::kLimit - 1)));
    EXPECT_FALSE(cache.find("0"));
}

TEST(AudioCache, keepsWhatWasLatelyUsedWithinItsBudgetByCopyAndSlice)
{
    // The budget is in bytes and holds three slices of 100. An entry is found by copy name and
    // slice number together.
    portal::AudioCache cache(300);
    const QByteArray slice(100, 'x');
    cache.keep("copy-a", 0, slice);
    cache.keep("copy-a", 1, slice);
    cache.keep("copy-b", 0, QByteArray(100, 'b'));
    EXPECT_EQ(cache.find("copy-b", 0), QByteArray(100, 'b'));
    EXPECT_FALSE(cache.find("copy-c", 0)); // another copy of the audio is another slice
    EXPECT_TRUE(cache.find("copy-a", 0)); // used lately: copy-a 1 is now the oldest
    // A fourth slice would make 400 bytes, so one must go. The lookups above renewed copy-b 0 and
    // copy-a 0, which leaves copy-a 1 as the one longest unused.
    cache.keep("copy-a", 2, slice);
    EXPECT_FALSE(cache.find("copy-a", 1));
    EXPECT_TRUE(cache.find("copy-a", 0));
    EXPECT_TRUE(cache.find("copy-a", 2));
    EXPECT_LE(cache.bytes(), 300);
    cache.keep("big", 0, QByteArray(301, 'y')); // more than all of it
    EXPECT_FALSE(cache.find("big", 0));
    // A budget of 0 switches the cache off: any slice with content is more than all of it.
    portal::AudioCache none(0);
    none.keep("copy-a", 0, slice);
    EXPECT_FALSE(none.find("copy-a", 0));
}

// Each value follows from the id, so calls differ and can be told apart. Call 2 starts at
// 1714557602, lasts 22 seconds and has a digest of 64 times the letter c; the letters stay within
// a to f, valid hexadecimal.
archive::CallRow callRow(std::int64_t id, const QString& caller)
{
    archive::CallRow row;
    row.recording.key = { QStringLiteral("desk"), id, 1714557600 + id };
    row.recording.lengthSeconds = int(20 + id);
    row.recording.callerId = caller;
    row.recording.digits = QStringLiteral("12#");
    row.pauses = QStringLiteral("1000:500");
    row.sha256 = QString(64, QChar(char16_t(u'a' + id % 6)));
    return row;
}

TEST(CallChain, isVerifiedOnlyWhenItsEntryTheLinksAfterItAndTheSignatureAllHold)
{
    QTemporaryDir keys;
    const QList<archive::CallRow> calls { callRow(1, QStringLiteral("555 0101")),
        callRow(2, QStringLiteral("555 0102")), callRow(3, QStringLiteral("555 0103")) };
    // Entries 1 (genesis) to 4; the manifest covers all four. The call is the second (entry 3).
    const portaltest::SignedChain signedChain = portaltest::makeChain(keys.path(), QStringLiteral("desk"), calls, 4);
    // A second key folder gives a chain over the same calls, signed by a key the archive does not
    // hold for the station. The chain after it uses the first folder again with another time, so
    // its signature verifies but it belongs to a different chain.
    QTemporaryDir otherKeys;
    const portaltest::SignedChain otherKey = portaltest::makeChain(otherKeys.path(), QStringLiteral("desk"), calls, 4);
    const portaltest::SignedChain otherChain
        = portaltest::makeChain(keys.path(), QStringLiteral("desk"), calls, 4, QStringLiteral("2026-04-01T08:00:00Z"));
    // Builds the facts afresh for each case, since the cases change them. Without the genesis
    // entry, index 0 is entry 2, index 1 the call's entry 3 and index 2 entry 4. The entry before
    // the call's is needed to check the link back.
    auto facts = [&] {
        portal::ChainFacts f;
        f.entries = signedChain.entries.mid(1); // entry 2 (before the call's), 3, 4
        f.callAt = 1;
        f.chain = signedChain.chain;
        f.manifest = portal::ChainFacts::Signed { signedChain.manifest, signedChain.signature };
        f.publicKeys = { signedChain.publicKeyFile };
        return f;
    };
    struct Case {
        const char* what;
        std::function<void(portal::ChainFacts&, archive::CallRow&)> change;
        const char* chain;
        const char* detail; // contained in the words
    };
    // The forgeries grow more thorough: an altered entry fails its own hash, a rehashed one fails
    // at the next link, and a chain relinked to its end fails only against the signed manifest.
    // Where the row disagrees with an altered entry as well, the verdict is still "broken", not
    // "differs".
    const Case cases[] {
        { "as made", [](auto&, auto&) {}, "verified", "" },
        { "not signed yet", [](auto& f, auto&) { f.manifest.reset(); }, "unsigned", "no manifest" },
        { "no entry", [](auto& f, auto&) { f.callAt = -1; }, "unknown", "no chain entry" },
        { "the row changed in the archive", [](auto&, auto& row) { row.recording.callerId = QStringLiteral("x"); },
            "differs", "caller ID" },
        { "its digest changed", [](auto&, auto& row) { row.sha256 = QString(64, u'f'); }, "differs", "digest" },
        { "its entry altered", [](auto& f, auto&) { f.entries[1].strCallerID = QStringLiteral("x"); }, "broken",
            "entry 3 was altered" },
        { "its entry altered and rehashed",
            [](auto& f, auto&) {
                f.entries[1].strCallerID = QStringLiteral("x");
                // Entry 3 now matches its own hash, but entry 4 still holds the old one.
                f.entries[1].strHash = evidence::entryHash(f.entries[1]);
            },
            "broken", "entry 4 does not follow entry 3" },
        { "the chain rewritten from the call on",
            [](auto& f, auto& row) {
                // The row is changed along with the entry, so the two agree and only the manifest
                // can give the change away.
                f.entries[1].strCallerID = row.recording.callerId = QStringLiteral("x");
                portaltest::relink(f.entries, 1);
            },
            "broken", "differs from what the station signed" },
        { "an entry after it taken out",
            [](auto& f, auto&) {
                // Entry 2 now stands right before entry 4, whose link still names the removed
                // entry 3. callAt moves back with it.
                f.entries.removeAt(1);
                f.callAt = 0;
            },
            "broken", "does not follow" },
        { "the manifest changed", [](auto& f, auto&) { f.manifest->text.replace("entries: 4", "entries: 3"); },
            "broken", "signature" },
        { "signed by another key",
            [&](auto& f, auto&) {
                f.manifest = portal::ChainFacts::Signed { otherKey.manifest, otherKey.signature };
            },
            "broken", "no key of the station" },
        { "the station's manifest of another chain",
            [&](auto& f, auto&) {
                f.manifest = portal::ChainFacts::Signed { otherChain.manifest, otherChain.signature };
            },
            "broken", "another chain" },
        { "its key not in the archive", [](auto& f, auto&) { f.publicKeys.clear(); }, "broken",
            "no key of the station" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        portal::ChainFacts f = facts();
        archive::CallRow row = calls[1];
        c.change(f, row);
        portal::Verification v;
        portal::checkChain(row, f, v);
        EXPECT_EQ(v.chain, QLatin1String(c.chain)) << v.chainDetail.toStdString();
        // An empty detail is contained in any text, so the untouched chain is judged by its
        // verdict alone.
        EXPECT_TRUE(v.chainDetail.contains(QLatin1String(c.detail))) << v.chainDetail.toStdString();
    }
    portal::Verification v;
    portal::checkChain(calls[1], facts(), v);
    EXPECT_EQ(v.keyId, signedChain.keyId);
}

} // namespace
