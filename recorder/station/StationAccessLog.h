#pragma once

#include "recorder/store/RecordData.h"

#include <QList>
#include <QString>

#include <functional>

class CRecordDatabase;

// The operator's plays, exports, deletes and holds, each put in the database's access spool
// (one entry per recording) for the archive worker to add to the archive's access log, under
// the desktop's user. Never holds up the action: a spool that cannot be written is said once in
// the event log (again only after it worked meanwhile) and the action goes on.
// Threads: the owner's (the GUI thread); spooled() runs there after each entry stored.
class StationAccessLog {
public:
    StationAccessLog(CRecordDatabase& database, std::function<void()> spooled);

    void note(const QString& action, const QList<CRecordData>& records, const QString& detail = {});

    // The desktop's user: the effective user's name, else $USER, else the user's number.
    static QString desktopUser();
    const QString& user() const { return m_user; }

private:
    CRecordDatabase& m_database;
    const std::function<void()> m_spooled;
    const QString m_user;
    bool m_failing = false;
};
