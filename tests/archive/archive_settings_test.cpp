// What the station makes of its archive settings and connection strings, without a server.

#include "recorder/archive/ArchiveRecording.h"
#include "recorder/archive/ArchiveSettings.h"
#include "recorder/archive/PgConnection.h"

#include "archive/ArchiveTestSupport.h"

#include <QDateTime>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <optional>

using namespace archive;

namespace {

constexpr const char* kSecret = "s3cr3t-Pa55";

TEST(ArchiveConnection, DescriptionsNeverShowThePassword)
{
    struct Case {
        const char* connection;
        std::optional<QString> described;
        bool password;
    };
    const Case cases[] = {
        { "host=db.example port=5433 user=desk1 dbname=archive password=s3cr3t-Pa55 sslmode=require",
            QStringLiteral("desk1@db.example:5433/archive"), true },
        { "postgresql://desk1:s3cr3t-Pa55@db.example:5433/archive?sslmode=verify-full",
            QStringLiteral("desk1@db.example:5433/archive"), true },
        { "host=/run/archive dbname=calls", QStringLiteral("/run/archive/calls"), false },
        { "service=archive", QStringLiteral("(default server)"), false },
        { "host='db' password='s3cr3t-Pa55", std::nullopt, false }, // unterminated quote
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        const QString connection = QString::fromUtf8(c.connection);
        EXPECT_EQ(describeConnection(connection), c.described);
        EXPECT_EQ(connectionHasPassword(connection), c.password);
    }
}

TEST(ArchiveConnection, OnlyStringsWithoutAPasswordMayBeStored)
{
    EXPECT_EQ(checkConnectionToStore(QString()), ConnectionCheck::Storable);
    EXPECT_EQ(checkConnectionToStore(QStringLiteral("host=db dbname=archive user=desk1 sslmode=require")),
        ConnectionCheck::Storable);
    EXPECT_EQ(checkConnectionToStore(QStringLiteral("host=db password=x")), ConnectionCheck::HoldsPassword);
    EXPECT_EQ(checkConnectionToStore(QStringLiteral("postgres://u:x@db/archive")), ConnectionCheck::HoldsPassword);
    EXPECT_EQ(checkConnectionToStore(QStringLiteral("host")), ConnectionCheck::Unreadable);
}

TEST(ArchiveConnection, AFailedConnectionSaysWhyWithoutThePassword)
{
    PgConnection db;
    db.setTimeouts({ std::chrono::seconds(5), std::chrono::seconds(5) });
    for (const char* connection : { "host=/nonexistent/archive port=1 user=desk1 password=s3cr3t-Pa55",
             "host='unterminated password=s3cr3t-Pa55" }) {
        SCOPED_TRACE(connection);
        EXPECT_FALSE(db.open(QString::fromUtf8(connection)));
        EXPECT_FALSE(db.lastError().text.isEmpty());
        EXPECT_FALSE(db.lastError().text.contains(QString::fromUtf8(kSecret))) << db.lastError().text.toStdString();
        EXPECT_TRUE(db.lastError().connectionLost);
        EXPECT_FALSE(db.isOpen());
    }
}

TEST(ArchiveTarget, TheEnvironmentOverridesTheStoredStringAndTheHostNamesTheStation)
{
    qunsetenv(kConnectionVariable);
    ArchiveTarget t = archiveTarget(QStringLiteral(" host=stored "), QString());
    EXPECT_EQ(t.connection, QStringLiteral("host=stored"));
    EXPECT_FALSE(t.fromEnvironment);
    EXPECT_EQ(t.station, QSysInfo::machineHostName());

    qputenv(kConnectionVariable, "host=override");
    t = archiveTarget(QStringLiteral("host=stored"), QStringLiteral(" desk-7 "));
    EXPECT_EQ(t.connection, QStringLiteral("host=override"));
    EXPECT_TRUE(t.fromEnvironment);
    EXPECT_EQ(t.station, QStringLiteral("desk-7"));

    qputenv(kConnectionVariable, "");
    EXPECT_EQ(archiveTarget(QStringLiteral("host=stored"), QString()).connection, QStringLiteral("host=stored"))
        << "an empty variable overrides nothing";
    qunsetenv(kConnectionVariable);
}

TEST(ArchiveTarget, AStationNameIsOneLineOfBoundedLengthWhereverItIsStoredOrRead)
{
    struct Case {
        const char* name;
        QString station;
        StationNameCheck check;
    };
    const Case cases[] = {
        { "a plain name", QStringLiteral("front-desk 2"), StationNameCheck::Storable },
        { "empty: the host name", QString(), StationNameCheck::Storable },
        { "spaces around it are trimmed", QStringLiteral("  desk-7\n"), StationNameCheck::Storable },
        { "64 characters", QString(64, u'd'), StationNameCheck::Storable },
        { "65 characters", QString(65, u'd'), StationNameCheck::TooLong },
        { "what reached the archive", QString(3047, u'x'), StationNameCheck::TooLong },
        { "a newline forging a log line", QStringLiteral("desk\n01/01/2024 00:00:00 : forged"),
            StationNameCheck::NotOneLine },
        { "a carriage return", QStringLiteral("desk\rfront"), StationNameCheck::NotOneLine },
        { "an escape sequence", QStringLiteral("desk\x1b[31m"), StationNameCheck::NotOneLine },
        { "a line separator", QStringLiteral("desk") + QChar(0x2028) + QStringLiteral("two"),
            StationNameCheck::NotOneLine },
    };
    qunsetenv(kConnectionVariable);
    archivetest::StationFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkStationName(c.station), c.check);
        ASSERT_TRUE(folder.db().PutSystemValue(kStationSetting, QStringLiteral("before")));
        StationNameCheck said = StationNameCheck::Storable;
        const bool stored = storeStationName(folder.db(), c.station, &said);
        EXPECT_EQ(stored, c.check == StationNameCheck::Storable);
        EXPECT_EQ(said, c.check);
        EXPECT_EQ(folder.db().GetSystemValue(kStationSetting), stored ? c.station.trimmed() : QStringLiteral("before"))
            << "a refused name stores nothing";

        // A name stored before names were checked is not used: the host name stands in.
        const ArchiveTarget target = archiveTarget(QStringLiteral("host=archive"), c.station);
        EXPECT_EQ(target.storedStationRefused, c.check != StationNameCheck::Storable);
        EXPECT_EQ(target.station,
            c.check == StationNameCheck::Storable && !c.station.trimmed().isEmpty() ? c.station.trimmed()
                                                                                    : QSysInfo::machineHostName());
    }
}

TEST(ArchiveSearchCriteria, TheDialogsLocalTimesAndNumbersAreCarriedOver)
{
    SEARCH_CRITERIA_TAG dialog;
    dialog.strFrom = QStringLiteral("2024-05-06 00:00:00");
    dialog.strTo = QStringLiteral("2024-05-06 23:59:59");
    dialog.strDTMF = QStringLiteral("123");
    dialog.strCalleeID = QStringLiteral("999");
    dialog.strMemo = QStringLiteral("memo");
    dialog.bMark = true;
    SearchCriteria c;
    c.limit = 50;
    ASSERT_TRUE(SearchCriteria::fromDialog(dialog, QStringLiteral("desk-2"), c));
    EXPECT_EQ(c.from, QDateTime(QDate(2024, 5, 6), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch());
    EXPECT_EQ(c.to - c.from, 86399);
    EXPECT_EQ(c.number, QStringLiteral("123")) << "the first number given";
    EXPECT_EQ(c.memo, QStringLiteral("memo"));
    EXPECT_TRUE(c.markedOnly);
    EXPECT_EQ(c.station, QStringLiteral("desk-2"));
    EXPECT_EQ(c.limit, 50);

    dialog.strTo = QStringLiteral("tomorrow");
    EXPECT_FALSE(SearchCriteria::fromDialog(dialog, {}, c));
}

TEST(ArchivedRecordingRow, ShowsInTheListsAsALocalRow)
{
    ArchivedRecording a;
    ASSERT_TRUE(startTimeFromLocal(QStringLiteral("2024-05-06 10:11:12"), a.key.startTime));
    a.key.station = QStringLiteral("desk-2");
    a.key.recordId = 42;
    a.lengthSeconds = 61;
    a.channelName = QStringLiteral("Sales");
    a.callerId = QStringLiteral("0301234");
    a.digits = QStringLiteral("12#");
    a.calleeId = QStringLiteral("555");
    a.memo = QStringLiteral("note");
    a.mark = true;
    const CRecordData r = a.toRecordData();
    EXPECT_EQ(r.nID, 42);
    EXPECT_EQ(r.strStartTime, QStringLiteral("2024-05-06 10:11:12"));
    EXPECT_EQ(r.nTimeLength, 61);
    EXPECT_EQ(r.strName, QStringLiteral("Sales"));
    EXPECT_EQ(r.strCallerID, QStringLiteral("0301234"));
    EXPECT_EQ(r.strDTMF, QStringLiteral("12#"));
    EXPECT_EQ(r.strCalleeID, QStringLiteral("555"));
    EXPECT_EQ(r.strMemo, QStringLiteral("note"));
    EXPECT_TRUE(r.bMark);
    EXPECT_TRUE(r.strFile.isEmpty());
}

} // namespace
