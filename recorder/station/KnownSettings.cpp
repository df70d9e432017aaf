#include "recorder/station/KnownSettings.h"

#include "recorder/common/EventLog.h"
#include "recorder/store/DatabaseSetup.h"
#include "recorder/store/RecordDatabase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

constexpr qint64 kMostBytes = 1 << 20; // a few hundred bytes per channel: far more than 17 take

QJsonObject rowObject(const DORA_CHANNEL_INFO_TAG& row)
{
    return QJsonObject { { QStringLiteral("nID"), row.nID }, { QStringLiteral("strDOraIP"), row.strDOraIP },
        { QStringLiteral("nDOraType"), row.nDOraType }, { QStringLiteral("nChannel"), row.nChannel },
        { QStringLiteral("strExt"), row.strExt }, { QStringLiteral("strName"), row.strName },
        { QStringLiteral("nRecordMode"), row.nRecordMode },
        { QStringLiteral("nRecStopDelaySec"), row.nRecStopDelaySec },
        { QStringLiteral("nFileFormat"), row.nFileFormat }, { QStringLiteral("nNoticeEnable"), row.nNoticeEnable },
        { QStringLiteral("nNoticeVolume"), row.nNoticeVolume }, { QStringLiteral("strDeviceId"), row.strDeviceId } };
}

DORA_INFO_TAG rowOf(const QJsonObject& o)
{
    DORA_INFO_TAG row;
    row.nID = o.value(QStringLiteral("nID")).toInt();
    row.strDOraIP = o.value(QStringLiteral("strDOraIP")).toString();
    row.nDOraType = o.value(QStringLiteral("nDOraType")).toInt();
    row.nChannel = o.value(QStringLiteral("nChannel")).toInt();
    row.strExt = o.value(QStringLiteral("strExt")).toString();
    row.strName = o.value(QStringLiteral("strName")).toString();
    row.nRecordMode = o.value(QStringLiteral("nRecordMode")).toInt();
    row.nRecStopDelaySec = o.value(QStringLiteral("nRecStopDelaySec")).toInt(DORA_INFO_TAG::kDefaultStopDelaySec);
    row.nFileFormat = o.value(QStringLiteral("nFileFormat")).toInt();
    row.nNoticeEnable = o.value(QStringLiteral("nNoticeEnable")).toInt();
    row.nNoticeVolume = o.value(QStringLiteral("nNoticeVolume")).toInt();
    row.strDeviceId = o.value(QStringLiteral("strDeviceId")).toString();
    return row;
}

} // namespace

KnownSettings::KnownSettings(QString programFolder)
    : m_folder(std::move(programFolder))
{
}

QString KnownSettings::path() const
{
    return m_folder + u'/' + QLatin1String(kFileName);
}

bool KnownSettings::read(QList<DORA_INFO_TAG>* rows, QList<std::pair<QString, QString>>* values) const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMostBytes)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    const QJsonObject all = document.object();
    if (rows) {
        for (const QJsonValue& row : all.value(QStringLiteral("channels")).toArray()) {
            const DORA_INFO_TAG read = rowOf(row.toObject());
            if (read.nID > 0)
                rows->append(read);
        }
    }
    if (values) {
        for (const QJsonValue& pair : all.value(QStringLiteral("system")).toArray()) {
            const QJsonArray nameValue = pair.toArray();
            if (nameValue.size() == 2)
                values->append({ nameValue.at(0).toString(), nameValue.at(1).toString() });
        }
    }
    return true;
}

QList<DORA_INFO_TAG> KnownSettings::templateRows() const
{
    // A copy, opened like a database (which may upgrade it); the template itself is only copied.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QLatin1String(kDatabaseFileName));
    QList<DORA_INFO_TAG> rows;
    if (!scratch.isValid() || !QFile::copy(m_folder + u'/' + QLatin1String(kTemplateFileName), copy))
        return rows;
    CRecordDatabase database;
    database.setFaultsTold(false);
    if (database.Open(copy))
        database.LoadDeviceConfig(rows);
    return rows;
}

QList<DORA_INFO_TAG> KnownSettings::deviceRows(CRecordDatabase& database)
{
    QList<DORA_INFO_TAG> rows;
    if (database.IsOpen() && !database.IsBroken() && database.LoadDeviceConfig(rows)) {
        m_source = Source::Database;
        return rows;
    }
    rows.clear();
    if (read(&rows, nullptr) && !rows.isEmpty()) {
        m_source = Source::LastKnown;
        WriteLog("MAIN_MSG: the database gives no channels: the boxes record with the %d channels last known",
            int(rows.size()));
        return rows;
    }
    rows = templateRows();
    m_source = rows.isEmpty() ? Source::None : Source::Template;
    WriteLog("MAIN_MSG: the database gives no channels: the boxes record with the template's settings");
    return rows;
}

void KnownSettings::remember(const ChannelTable& channels, CRecordDatabase& database)
{
    if (!database.IsOpen() || database.IsBroken() || channels.isEmpty())
        return;
    QList<std::pair<QString, QString>> values;
    if (!database.GetSystemValues(values))
        return;
    QJsonArray rows;
    for (const DORA_CHANNEL_INFO_TAG& channel : channels)
        rows.append(rowObject(channel));
    QJsonArray system;
    for (const auto& [name, value] : values)
        system.append(QJsonArray { name, value });
    const QByteArray text
        = QJsonDocument(QJsonObject { { QStringLiteral("channels"), rows }, { QStringLiteral("system"), system } })
              .toJson(QJsonDocument::Indented);
    if (m_kept.isEmpty()) {
        QFile file(path());
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMostBytes)
            m_kept = file.readAll();
    }
    if (text == m_kept)
        return;
    QSaveFile file(path());
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    if (written) {
        m_kept = text;
        m_writeFailed = false;
    } else if (!m_writeFailed) {
        m_writeFailed = true;
        WriteLog("MAIN_MSG: the settings cannot be kept in %s: %s", qUtf8Printable(path()),
            qUtf8Printable(file.errorString()));
    }
}

QList<std::pair<QString, QString>> KnownSettings::systemValues() const
{
    QList<std::pair<QString, QString>> values;
    read(nullptr, &values);
    return values;
}
