#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace archive {

class PgConnection;

// What a station tells the archive about itself every minute (table station_status).
struct StationReport {
    struct Box {
        QString name; // the channel's name
        QString state; // "listening", "recording", "lost", ...
    };
    QString station;
    QString version;
    QList<Box> boxes;
    int waiting = 0; // recordings not archived yet
    std::int64_t freeDiskBytes = 0;
    bool storing = true; // false while the disk is full or recording is stopped
};

// Replaces the station's row; the server's clock stamps the contact. False with the
// connection's lastError().
bool reportStation(PgConnection& db, const StationReport& report);

} // namespace archive
