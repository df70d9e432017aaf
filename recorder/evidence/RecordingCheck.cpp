/*
 * Compares a stored recording's file with the digest kept in its database row. The row is read
 * first, then the path is resolved and the file hashed, and a step that fails returns at once with
 * its own state, so Changed is only reported after both digests were in hand.
 */
#include "recorder/evidence/RecordingCheck.h"

#include "recorder/evidence/FileDigest.h"
#include "recorder/store/RecordDatabase.h"

#include <QFileInfo>

namespace evidence {

RecordingIntegrity checkRecording(CRecordDatabase& database, int nID)
{
    RecordingIntegrity result;
    result.nID = nID;
    bool found = false;
    CRecordData row;
    if (!database.GetRecord(nID, found, row) || !found || row.strFile.isEmpty()) {
        result.state = RecordingIntegrity::State::Missing;
        return result;
    }
    result.recorded = row.strSha256;
    // Answered before a path is built, so such a row does not come out as Missing.
    if (row.strFile == QStringLiteral("tmp")) {
        result.state = RecordingIntegrity::State::NotYetDigested;
        return result;
    }
    const QString path = database.FullFilePath(row.strFile);
    if (!QFileInfo::exists(path)) {
        result.state = RecordingIntegrity::State::Missing;
        return result;
    }
    const std::optional<QString> digest = fileSha256(path);
    if (!digest) {
        result.state = RecordingIntegrity::State::Unreadable;
        return result;
    }
    result.found = *digest;
    // With no recorded digest the comparison below would wrongly say Changed.
    if (row.strSha256.isEmpty())
        result.state = RecordingIntegrity::State::NotYetDigested;
    else
        result.state
            = *digest == row.strSha256 ? RecordingIntegrity::State::Unchanged : RecordingIntegrity::State::Changed;
    return result;
}

} // namespace evidence
