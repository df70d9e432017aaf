#pragma once

#include <QObject>
#include <QString>

class CRecordDatabase;

// "Send earlier recordings too": the recordings a file held before it had the archive's spool
// (made by a version without the archive) are sent only when the operator asks for it, and then
// oldest first, a few at a time and only while nothing else waits for the archive, so they hold
// up no new call and no change of the operator's. The choice is a system setting
// (SystemSettings::sendEarlierRecordings, off by default) the station hands on.
// Threads: GUI thread only; owned by the station.
class EarlierRecordings : public QObject {
    Q_OBJECT
public:
    static constexpr int kPerStep = 64;

    explicit EarlierRecordings(CRecordDatabase& database, int perStep = kPerStep, QObject* parent = nullptr);

    bool isOn() const { return m_on; }
    // The choice as stored now; a change is logged.
    void setOn(bool on);

    // What waits for the archive (-1: no archive). With nothing waiting the next ones are spooled.
    void archiveWaiting(int recordings);

signals:
    // Recordings were added to the spool: the archive may send them now.
    void spooled(int recordings);

private:
    void step();

    CRecordDatabase& m_database;
    const int m_perStep;
    bool m_on = false;
    bool m_told = false; // the start of the sending is in the log
    int m_waiting = -1;
};
