#include "portal/Verification.h"

#include "recorder/archive/PgConnection.h"

namespace portal {

std::optional<Verification> verifyCall(
    archive::PgConnection& db, const archive::RecordingKey& key, const QString& recordedSha256)
{
    Verification v;
    if (recordedSha256.isEmpty())
        return v;
    const auto r = db.exec("SELECT encode(sha256(audio), 'hex') FROM recordings WHERE station = $1::text AND "
                           "record_id = $2::bigint AND start_time = to_timestamp($3::bigint)",
        { archive::PgValue::text(key.station), archive::PgValue::number(key.recordId),
            archive::PgValue::number(key.startTime) });
    if (!r)
        return std::nullopt;
    if (r->rows() == 1)
        v.digest = r->text(0, 0).compare(recordedSha256, Qt::CaseInsensitive) == 0 ? QStringLiteral("matches")
                                                                                   : QStringLiteral("differs");
    return v;
}

} // namespace portal
