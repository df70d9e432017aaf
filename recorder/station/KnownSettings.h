#pragma once

#include "recorder/station/ChannelInfo.h"
#include "recorder/store/RecordData.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

class CRecordDatabase;

// The last settings the station read from a usable database (the channel table with each box's
// identity, and the named system settings), kept in a small file beside the database. When the
// database cannot be used every box is still recorded as it was; and a fresh database made
// after a damaged one starts with them.
// Threads: GUI thread only; owned by the station.
class KnownSettings {
public:
    static constexpr char kFileName[] = "DOraData.settings";

    enum class Source {
        Database, // the database gave its rows
        LastKnown, // the database could not: the file of the last ones it gave
        Template, // nor that: the template's (read from a copy, never opened itself)
        None,
    };

    explicit KnownSettings(QString programFolder);

    // The rows to make the channels from, and where they came from (source()).
    QList<DORA_INFO_TAG> deviceRows(CRecordDatabase& database);
    Source source() const { return m_source; }

    // Keeps the channels and the database's named settings when the database is usable and
    // something changed since the last time. A write that fails is logged once.
    void remember(const ChannelTable& channels, CRecordDatabase& database);
    // The named settings last kept (empty when none are).
    QList<std::pair<QString, QString>> systemValues() const;

private:
    QString path() const;
    bool read(QList<DORA_INFO_TAG>* rows, QList<std::pair<QString, QString>>* values) const;
    QList<DORA_INFO_TAG> templateRows() const;

    QString m_folder;
    Source m_source = Source::None;
    QByteArray m_kept; // what the file holds, as last read or written
    bool m_writeFailed = false;
};
