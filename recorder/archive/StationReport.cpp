#include "recorder/archive/StationReport.h"

#include "recorder/archive/PgConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace archive {

bool reportStation(PgConnection& db, const StationReport& r)
{
    QJsonArray boxes;
    for (const StationReport::Box& b : r.boxes)
        boxes.append(QJsonObject { { QStringLiteral("name"), b.name }, { QStringLiteral("state"), b.state } });
    return db.run(
        "INSERT INTO station_status (station, last_contact, version, boxes, waiting, free_disk_bytes, storing) "
        "VALUES ($1::text, now(), $2::text, $3::text, $4::integer, $5::bigint, $6::boolean) ON CONFLICT "
        "(station) DO UPDATE SET last_contact = now(), version = EXCLUDED.version, boxes = EXCLUDED.boxes, "
        "waiting = EXCLUDED.waiting, free_disk_bytes = EXCLUDED.free_disk_bytes, storing = EXCLUDED.storing",
        { PgValue::text(r.station), PgValue::text(r.version),
            PgValue::text(QString::fromUtf8(QJsonDocument(boxes).toJson(QJsonDocument::Compact))),
            PgValue::number(r.waiting), PgValue::number(r.freeDiskBytes), PgValue::boolean(r.storing) });
}

} // namespace archive
