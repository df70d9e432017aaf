/*
 * Translates between the station's records and dialogs, which hold times as local text, and the
 * archive's types, which hold seconds since 1970; both directions share one format, so a text
 * written here can be read back.
 */
#include "recorder/archive/ArchiveRecording.h"

#include <QDateTime>

namespace archive {

namespace {

const QString kLocalFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

// The text carries no zone, so Qt reads it in this machine's local time. On failure seconds stays
// untouched.
bool startTimeFromLocal(const QString& text, std::int64_t& seconds)
{
    const QDateTime time = QDateTime::fromString(text, kLocalFormat);
    if (!time.isValid())
        return false;
    seconds = time.toSecsSinceEpoch();
    return true;
}

CRecordData ArchivedRecording::toRecordData() const
{
    CRecordData r;
    r.nID = std::int32_t(key.recordId);
    r.strName = channelName;
    r.strStartTime = QDateTime::fromSecsSinceEpoch(key.startTime).toString(kLocalFormat);
    r.nTimeLength = lengthSeconds;
    r.strCallerID = callerId;
    r.strDTMF = digits;
    r.strMemo = memo;
    r.strCalleeID = calleeId;
    r.bMark = mark;
    r.strStation = key.station;
    r.strExt = format;
    r.strCallerName = callerName;
    r.strSha256 = sha256;
    r.bHold = hold;
    r.strPauses = pauses;
    return r;
}

// Fills a copy first, so criteria is unchanged when a time cannot be read; on success only the
// caller's limit survives.
bool SearchCriteria::fromDialog(const SEARCH_CRITERIA_TAG& dialog, const QString& station, SearchCriteria& criteria)
{
    SearchCriteria c;
    if (!startTimeFromLocal(dialog.strFrom, c.from) || !startTimeFromLocal(dialog.strTo, c.to))
        return false;
    c.station = station;
    c.markedOnly = dialog.bMark;
    c.heldOnly = dialog.bHold;
    c.memo = dialog.strMemo;
    for (const QString* number : { &dialog.strNumber, &dialog.strCallerID, &dialog.strDTMF, &dialog.strCalleeID })
        if (c.number.isEmpty())
            c.number = *number;
    c.limit = criteria.limit;
    criteria = c;
    return true;
}

} // namespace archive
