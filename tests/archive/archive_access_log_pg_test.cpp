// An archive whose access log the portal began at version 4 takes the stations' keyed entries
// once it is brought up: the entries before and after make one chain, and a key appends once.

#include "recorder/archive/AccessLog.h"
#include "recorder/archive/ArchiveSchema.h"

#include "archive/ArchiveTestSupport.h"

#include <gtest/gtest.h>

using namespace archive;

namespace {

// The detail holds a non-ASCII letter, so the chain is also checked over text that has to survive
// encoding on its way into the database and back.
AccessEntry entry(const char* source, const char* action, std::int64_t recordId)
{
    return AccessEntry { QString::fromUtf8(source), QStringLiteral("someone"), QString::fromUtf8(action),
        QStringLiteral("desk-1"), recordId, 1714989600, QStringLiteral("d\u00e9tail"), {} };
}

TEST(ArchiveAccessLog, EntriesFromBeforeTheKeysAndKeyedOnesMakeOneChain)
{
    archivetest::ScratchDatabase scratch;
    PgConnection db;
    ASSERT_TRUE(db.open(scratch.connection())) << db.lastError().text.toStdString();
    QString problem;
    // Stopping at version 4 lets the next two entries be written before the upgrade, and so
    // without a key.
    ASSERT_TRUE(ensureSchemaVersion(db, 4, problem)) << problem.toStdString();
    ASSERT_TRUE(appendAccess(db, { entry("portal", "login", 0), entry("portal", "play", 1) }));

    ASSERT_TRUE(ensureSchema(db, problem)) << problem.toStdString();
    // "k1" stands first and third, each time with the same entry, so a batch of three adds two.
    const QStringList keys { QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k1") };
    const std::vector<AccessEntry> desk { entry("desk-1", "play", 1), entry("desk-1", "export", 1),
        entry("desk-1", "play", 1) };
    EXPECT_EQ(appendAccessOnce(db, desk, keys), 2) << "a key twice in one batch";
    ASSERT_TRUE(appendAccess(db, entry("portal", "logout", 0)));
    // An unkeyed entry has been appended since the first sending, so repeats must be recognised
    // among older rows and not just at the end of the log.
    EXPECT_EQ(appendAccessOnce(db, desk, keys), 0) << "sent again";
    // One key for three entries is refused as a whole: the listing below shows no k3.
    EXPECT_FALSE(appendAccessOnce(db, desk, { QStringLiteral("k3") })) << "a key for each entry";

    // Without coalesce a missing key would make the whole concatenation null, and string_agg would
    // leave that row out.
    EXPECT_EQ(scratch.text("SELECT string_agg(source || ':' || action || ':' || coalesce(entry_key, '-'), ' ' "
                           "ORDER BY id) FROM access_log"),
        QStringLiteral("portal:login:- portal:play:- desk-1:play:k1 desk-1:export:k2 portal:logout:-"));
    const std::optional<ChainCheck> check = verifyAccessLog(db);
    ASSERT_TRUE(check);
    // Two entries before the upgrade, two keyed ones and the logout make five.
    EXPECT_EQ(check->entries, 5);
    EXPECT_FALSE(check->firstBroken) << check->why.toStdString();
}

} // namespace
