// The device settings table's side of several boxes: each row remembers its box.
#include "recorder/store/RecordDatabase.h"

#include "recorder/common/EventLog.h"

// Returns as soon as table_info names strDeviceId (field 1 of each of its rows is the column
// name), so a file that has the column is only read here. Otherwise SQLite gives the rows already
// there the default, an empty device id.
void CRecordDatabase::upgradeChannelTable()
{
    try {
        CppSQLite3Query columns = m_db.query(QStringLiteral("PRAGMA table_info(DOraConfig)"));
        for (; !columns.atEnd(); columns.advance()) {
            if (columns.textAt(1) == u"strDeviceId")
                return;
        }
        m_db.execute(QStringLiteral("ALTER TABLE DOraConfig ADD COLUMN strDeviceId TEXT DEFAULT ''"));
    } catch (const CppSQLite3Exception& e) {
        // A read-only or full file keeps working with one box, as before.
        WriteLog("MAIN_MSG: DOraConfig not upgraded: %s", qUtf8Printable(e.message()));
    }
}

bool CRecordDatabase::AddDeviceConfig(DORA_INFO_TAG& row)
{
    return guarded<bool>(false, [&] {
        // On an empty table max is NULL and coalesce turns it into 0, so the first row gets 1;
        // with rows 1, 2 and 5 the next is 6, and the gap stays.
        CppSQLite3Query next = m_db.query(QStringLiteral("SELECT coalesce(max(nID), 0) + 1 FROM DOraConfig"));
        const int nID = next.atEnd() ? 1 : next.intAt(0);
        // A channel of 0 or less means none was chosen, and the row takes its own ID as channel.
        const int channel = row.nChannel > 0 ? row.nChannel : nID;
        m_db.executeWithValues(
            QStringLiteral("INSERT INTO DOraConfig (nID, strDOraIP, nDOraType, nChannel, strExt, "
                           "strName, nRecordMode, nRecStopDelaySec, nFileFormat, nNoticeEnable, "
                           "nNoticeVolume, strDeviceId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { nID, row.strDOraIP, row.nDOraType, channel, row.strExt, row.strName, row.nRecordMode,
                row.nRecStopDelaySec, row.nFileFormat, row.nNoticeEnable, row.nNoticeVolume, row.strDeviceId });
        // Handed back after the insert, so the caller's row gets these numbers once they are in
        // the table.
        row.nID = nID;
        row.nChannel = channel;
        return true;
    });
}
