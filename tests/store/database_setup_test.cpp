/*
 * Checks how the database file is prepared and opened at start-up, and what the template it is
 * copied from contains. The start-up tests fill a temporary folder with a chosen mix of database
 * (DOraData.fdb) and template (DOraData.dfm), call PrepareDatabaseFile and then, in most of them,
 * OpenDatabaseFile. That order matters, because the first may create the file the second opens.
 * Outcomes are judged by return values, recorded message boxes and the bytes or permissions left
 * on disk. The last test opens the built template directly and pins its columns, first settings
 * and query plans.
 */
#include "recorder/store/DatabaseSetup.h"

#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"
#include "store/StoreTestSupport.h"
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

using storetest::RawConnection;

namespace {

struct StartCase {
    const char* what;
    bool database; // a working database (holding Threshold 777) is there
    bool templ; // the template is there
    // What PrepareDatabaseFile returns. When it is false the open is not tried, so opened must be
    // false as well.
    bool prepared;
    bool opened;
    // The exact texts expected, in order; an empty list means that no box may appear.
    QStringList boxes;
    const char* threshold; // what the opened database says
};

} // namespace

TEST(DatabaseSetup, StartUpCopiesTheTemplateOnlyWhenTheDatabaseIsMissing)
{
    const QByteArray templ = storetest::fileBytes(storetest::builtTemplate());
    ASSERT_FALSE(templ.isEmpty()) << "the build makes the template";

    // The template says 2048, so a threshold of 777 proves that the existing database was opened
    // and not replaced by a copy.
    const StartCase cases[] = {
        { "both present: the database is kept as it is", true, true, true, true, {}, "777" },
        { "only the database", true, false, true, true, {}, "777" },
        { "only the template: copied and opened", false, true, true, true, {}, "2048" },
        { "neither: the program does not come up", false, false, false, false,
            { QStringLiteral("fatal error: Can not find database(dfm) file!") }, "" },
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString database = DatabaseFilePath(dir.path());
        EXPECT_EQ(database, dir.path() + QStringLiteral("/DOraData.fdb"));
        QByteArray existing;
        if (c.database) {
            ASSERT_TRUE(storetest::writeFile(database, templ));
            // The connection is a temporary and is gone before the next line reads the file's
            // bytes for the later comparison.
            RawConnection(database).exec("UPDATE SystemConfig SET strValue = '777' WHERE strName = 'Threshold'");
            existing = storetest::fileBytes(database);
        }
        if (c.templ) {
            ASSERT_TRUE(storetest::writeFile(dir.filePath(QStringLiteral("DOraData.dfm")), templ));
        }

        testsupport::ScopedMessageBoxRecorder boxes;
        CRecordDatabase db;
        const bool prepared = PrepareDatabaseFile(dir.path());
        EXPECT_EQ(prepared, c.prepared);
        if (prepared) {
            EXPECT_EQ(OpenDatabaseFile(db, dir.path()), c.opened);
        }
        EXPECT_EQ(db.IsOpen(), c.opened);
        EXPECT_EQ(boxes->texts(), c.boxes);
        for (const auto& request : boxes->requests()) {
            EXPECT_EQ(request.caption, "Information");
            EXPECT_EQ(request.icon, platform::MessageBoxIcon::Warning);
            EXPECT_EQ(request.buttons, platform::MessageBoxButtons::Ok);
        }
        // With no database open, the value reads as empty text, which is what the "neither" case
        // expects.
        EXPECT_EQ(db.GetSystemValue(QStringLiteral("Threshold")), QString::fromUtf8(c.threshold));

        if (c.database) {
            // Preparing and opening must not change a single byte of an existing database.
            EXPECT_EQ(storetest::fileBytes(database), existing);
        } else if (c.templ) {
            EXPECT_EQ(storetest::fileBytes(database), templ);
        } else {
            // A failed preparation must not leave an empty database file, which a later start
            // would find in place of a missing one.
            EXPECT_FALSE(QFileInfo::exists(database));
        }
        // No temporary copy is left behind.
        std::set<QString> expectedFiles;
        // The database is expected if it was there before or if there was a template to copy it
        // from.
        if (c.database || c.templ)
            expectedFiles.insert(QStringLiteral("DOraData.fdb"));
        if (c.templ)
            expectedFiles.insert(QStringLiteral("DOraData.dfm"));
        const QStringList names = QDir(dir.path()).entryList(QDir::Files);
        // Compared as sets, so the order of the folder listing does not matter.
        EXPECT_EQ(std::set<QString>(names.begin(), names.end()), expectedFiles);
    }
}

TEST(DatabaseSetup, UnopenableDatabaseIsReportedAndTheProgramGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Something by the database's name that is not a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("DOraData.fdb")));
    ASSERT_TRUE(storetest::writeFile(
        dir.filePath(QStringLiteral("DOraData.dfm")), storetest::fileBytes(storetest::builtTemplate())));

    testsupport::ScopedMessageBoxRecorder boxes;
    CRecordDatabase db;
    // Preparation succeeds because something by that name exists; only the open finds out that it
    // is a directory.
    ASSERT_TRUE(PrepareDatabaseFile(dir.path()));
    EXPECT_FALSE(OpenDatabaseFile(db, dir.path()));
    EXPECT_EQ(boxes->texts(), QStringList { QStringLiteral("fatal error: Can not find database file!") });
    EXPECT_EQ(boxes->requests().front().caption, "Information");
    // The directory must stay as it is, even though a usable template lies next to it.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("DOraData.fdb"))).isDir());

    QList<CRecordData> recent;
    EXPECT_FALSE(db.GetRecentRecords(recent));
    // The failed read adds no second box: the user is told once, at the open.
    EXPECT_EQ(boxes->texts().size(), 1);
}

TEST(DatabaseSetup, AnEmptyDatabaseFileIsSeededAgainABrokenOneIsLeftAlone)
{
    const QByteArray templ = storetest::fileBytes(storetest::builtTemplate());
    struct Case {
        const char* what;
        QByteArray existing;
        bool opened;
        int boxes;
    };
    // The broken file is 16 * 100 = 1600 bytes, long enough for a SQLite header but not starting
    // with one. An empty file holds nothing to lose and is replaced by the template.
    const Case cases[] = {
        { "0 bytes, as a crash during the first copy leaves it", QByteArray(), true, 0 },
        { "not a database", QByteArray("PK\x03\x04 zip archive").repeated(100), false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString database = DatabaseFilePath(dir.path());
        ASSERT_TRUE(storetest::writeFile(database, c.existing));
        ASSERT_TRUE(storetest::writeFile(dir.filePath(QStringLiteral("DOraData.dfm")), templ));

        testsupport::ScopedMessageBoxRecorder boxes;
        CRecordDatabase db;
        // True in both cases: broken content does not stop the preparation and shows up only at
        // the open.
        ASSERT_TRUE(PrepareDatabaseFile(dir.path()));
        EXPECT_EQ(OpenDatabaseFile(db, dir.path()), c.opened);
        // Without this the posted box would not have been shown yet, and the broken case would
        // count 0 boxes instead of 1.
        QCoreApplication::processEvents(); // the database's report is posted
        EXPECT_EQ(boxes->texts().size(), c.boxes);
        EXPECT_FALSE(boxes->texts().contains(QStringLiteral("fatal error: Can not find database file!")))
            << "the database's own report says what is wrong";
        // The reseeded file equals the template byte for byte, and the broken one keeps its
        // original bytes.
        EXPECT_EQ(storetest::fileBytes(database), c.opened ? templ : c.existing);
        if (c.opened) {
            EXPECT_EQ(db.GetSystemValue(QStringLiteral("Threshold")), "2048");
        }
    }
}

TEST(DatabaseSetup, TheCopyGetsThePermissionsOfEveryOtherStationFile)
{
    const QByteArray templ = storetest::fileBytes(storetest::builtTemplate());
    // New files normally get 0666 without the mask's bits: 022 gives 0644, 027 gives 0640 and 002
    // gives 0664.
    for (const mode_t mask : { mode_t(022), mode_t(027), mode_t(002) }) {
        SCOPED_TRACE(mask);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(storetest::writeFile(dir.filePath(QStringLiteral("DOraData.dfm")), templ));
        // Installed read-only: the copy must still be writable.
        QFile::setPermissions(dir.filePath(QStringLiteral("DOraData.dfm")), QFile::ReadOwner | QFile::ReadGroup);

        // The mask belongs to the whole process, so it is put back before the assertions below,
        // which may leave the test early.
        const mode_t saved = ::umask(mask);
        SetLogPath(dir.filePath(QStringLiteral("recsys.log")));
        // The log is created under the same mask and serves as the ordinary file the copy is
        // compared with.
        WriteLog("start");
        const bool prepared = PrepareDatabaseFile(dir.path());
        SetLogPath(QString());
        ::umask(saved);

        ASSERT_TRUE(prepared);
        struct stat database { };
        struct stat log { };
        ASSERT_EQ(::stat(QFile::encodeName(DatabaseFilePath(dir.path())).constData(), &database), 0);
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("recsys.log"))).constData(), &log), 0);
        // 07777 drops the file type bits and keeps the permissions. A copy that took over the
        // template's read-only mode would fail here.
        EXPECT_EQ(database.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(database.st_mode & 07777, log.st_mode & 07777);
    }
}

TEST(DatabaseTemplate, HoldsEveryColumnTheStationUsesAndItsDayOneSettings)
{
    ASSERT_TRUE(QFileInfo::exists(storetest::builtTemplate())) << "the build makes the template";
    RawConnection raw(storetest::builtTemplate());
    // Describes a table as name:type:pk for each column, where pk is 1 for the primary key, as in
    // "nID:INTEGER:1". A column that is added, renamed, retyped or moved changes the text and
    // fails the comparison.
    auto columns = [&](const std::string& table) {
        return raw.text(
            "SELECT group_concat(name || ':' || type || ':' || pk, ' ') FROM pragma_table_info('" + table + "')");
    };
    EXPECT_EQ(columns("RecordData"),
        "nID:INTEGER:1 nChannel:INTEGER:0 strExt:TEXT:0 strName:TEXT:0 strStartTime:TEXT:0 "
        "nTimeLength:INTEGER:0 strCallerID:TEXT:0 strDTMF:TEXT:0 strMemo:TEXT:0 strFile:TEXT:0 "
        "nType:INTEGER:0 strCalleeID:TEXT:0 nMark:INTEGER:0 strCallerName:TEXT:0 strSha256:TEXT:0 "
        "nHold:INTEGER:0 strPauses:TEXT:0 strDeleteReason:TEXT:0");
    EXPECT_EQ(columns("DOraConfig"),
        "nID:INTEGER:1 strDOraIP:TEXT:0 nDOraType:INTEGER:0 nChannel:INTEGER:0 strExt:TEXT:0 "
        "strName:TEXT:0 nRecordMode:INTEGER:0 nRecStopDelaySec:INTEGER:0 nFileFormat:INTEGER:0 "
        "nNoticeEnable:INTEGER:0 nNoticeVolume:INTEGER:0 strDeviceId:TEXT:0");
    EXPECT_EQ(raw.number("SELECT count(*) FROM RecordData"), 0);
    // The template ships without recordings but with a single device row, whose nID must be 1.
    EXPECT_EQ(raw.number("SELECT count(*) FROM DOraConfig"), 1);
    EXPECT_EQ(raw.number("SELECT nID FROM DOraConfig"), 1);
    // The settings dialog offers no quota below 100 MB.
    EXPECT_GE(raw.number("SELECT strValue FROM SystemConfig WHERE strName = 'Threshold'"), 100);
    EXPECT_GE(raw.number("SELECT strValue FROM SystemConfig WHERE strName = 'Delete'"), 1);
    // Delete must stay strictly below Threshold, whatever values the template is given.
    EXPECT_LT(raw.number("SELECT strValue FROM SystemConfig WHERE strName = 'Delete'"),
        raw.number("SELECT strValue FROM SystemConfig WHERE strName = 'Threshold'"));
    EXPECT_EQ(raw.text("SELECT strValue FROM SystemConfig WHERE strName = 'AutoOnTop'"), "0");

    // On a million rows a scan instead of these indexes turns milliseconds into seconds.
    auto plan = [&](const std::string& sql) { return raw.column("EXPLAIN QUERY PLAN " + sql, 3); };
    // Only the plan is asked for, so the placeholders need no values. Walking the table by nID
    // would avoid a sort, but the planner must still pick the index on the start time.
    EXPECT_NE(plan("SELECT * FROM RecordData WHERE strStartTime BETWEEN ? AND ? AND nMark = 1 AND strMemo LIKE ? "
                   "ORDER BY nID DESC")
                  .find("USING INDEX RecordData_StartTime"),
        std::string::npos);
    // A covering index answers both totals by itself, without reading the table's rows, so it has
    // to contain nTimeLength.
    EXPECT_NE(plan("SELECT count(nID), sum(nTimeLength) FROM RecordData").find("COVERING INDEX"), std::string::npos);
}
