#pragma once

#include "recorder/station/ChannelSettings.h"
#include "recorder/station/SystemSettings.h"

#include <QList>
#include <QString>

#include <utility>

class CRecordDatabase;
class DesktopSettings;

// Reads and writes the operator's settings where they are kept: the SystemConfig rows and a
// channel's DOraConfig row (each change in one transaction, so all of it is stored or none),
// the VOX level in the language file ("VL"), and the desktop's part through DesktopSettings.
// A store gives back what is kept afterwards: exactly what was wanted when it all worked;
// otherwise the error, and the settings as they are now kept. The database's part is written
// first; the files after it, each in one step.
//
// Threads: GUI thread only; owned by the station.
class SettingsStore {
public:
    // langFile: the language file holding the VOX level; desktop may be null.
    SettingsStore(CRecordDatabase& database, QString langFile, DesktopSettings* desktop = nullptr);

    // The stored values (a value the database cannot give reads as its default), with or
    // without the desktop's part (which may show a box when it cannot be read).
    SystemSettings loadSystem();
    SystemSettings loadSystemFromDatabase();
    // The settings as named values (SystemConfig's rows as KnownSettings kept them).
    static SystemSettings loadSystemFrom(const QList<std::pair<QString, QString>>& values);
    SettingsOutcome<SystemSettings> storeSystem(const SystemSettings& current, const SystemSettings& wanted);

    int voxLevel() const;
    // Writes only what differs from current (a column left alone is never written).
    SettingsOutcome<ChannelSettings> storeChannel(
        int rowId, const ChannelSettings& current, const ChannelSettings& wanted);

    DesktopSettings* desktop() const { return m_desktop; }
    const QString& langFile() const { return m_langFile; }

private:
    CRecordDatabase& m_database;
    QString m_langFile;
    DesktopSettings* m_desktop;
};
