#include "recorder/station/EarlierRecordings.h"

#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"

EarlierRecordings::EarlierRecordings(CRecordDatabase& database, int perStep, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_perStep(perStep > 0 ? perStep : kPerStep)
{
}

void EarlierRecordings::setOn(bool on)
{
    if (on != m_on)
        WriteLog("[Archive] earlier recordings are %s", on ? "sent too" : "not sent");
    m_on = on;
    step();
}

void EarlierRecordings::archiveWaiting(int recordings)
{
    m_waiting = recordings;
    step();
}

void EarlierRecordings::step()
{
    // Only while the archive runs and has sent all else: what comes meanwhile goes first.
    if (!m_on || m_waiting != 0)
        return;
    int left = 0;
    if (!m_database.GetEarlierRecordings(left) || left == 0)
        return;
    if (!m_told) {
        m_told = true;
        WriteLog("[Archive] sending %d earlier recordings, oldest first", left);
    }
    int added = 0;
    if (!m_database.SpoolEarlierRecordings(m_perStep, added))
        return;
    if (added > 0) {
        // Counted as waiting until the archive's next count says otherwise.
        m_waiting = added;
        emit spooled(added);
    }
    if (added == left)
        WriteLog("[Archive] the earlier recordings are all on their way");
}
