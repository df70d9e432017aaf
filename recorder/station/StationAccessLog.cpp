#include "recorder/station/StationAccessLog.h"

#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"

#include <QDateTime>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

StationAccessLog::StationAccessLog(CRecordDatabase& database, std::function<void()> spooled)
    : m_database(database)
    , m_spooled(std::move(spooled))
    , m_user(desktopUser())
{
}

QString StationAccessLog::desktopUser()
{
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QString::number(::geteuid()) : user;
}

void StationAccessLog::note(const QString& action, const QList<CRecordData>& records, const QString& detail)
{
    if (records.isEmpty())
        return;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QList<AccessSpoolEntry> entries;
    entries.reserve(records.size());
    for (const CRecordData& record : records)
        entries.append(AccessSpoolEntry { 0, QUuid::createUuid().toString(QUuid::WithoutBraces), now, m_user, action,
            record.strStation, record.nID, record.strStartTime, detail });
    QString error;
    if (!m_database.AppendAccessSpool(entries, error)) {
        if (!std::exchange(m_failing, true))
            WriteLog("MAIN_MSG: the %s of %lld recording(s) is not in the access log: %s", qUtf8Printable(action),
                qlonglong(records.size()), qUtf8Printable(error));
        return;
    }
    m_failing = false;
    if (m_spooled)
        m_spooled();
}
