#include "recorder/station/EnvironmentTuning.h"

#include <algorithm>
#include <optional>

namespace {

std::optional<qulonglong> positiveNumber(const QProcessEnvironment& environment, const char* name)
{
    bool ok = false;
    const qulonglong value = environment.value(QString::fromLatin1(name)).trimmed().toULongLong(&ok);
    if (!ok || value == 0)
        return std::nullopt;
    return value;
}

void tune(std::chrono::milliseconds& period, const QProcessEnvironment& environment, const char* name)
{
    if (const auto value = positiveNumber(environment, name); value && *value <= 24ull * 3600 * 1000)
        period = std::chrono::milliseconds(*value);
}

} // namespace

StationSettings tunedFromEnvironment(StationSettings settings, const QProcessEnvironment& environment)
{
    tune(settings.diskPeriod, environment, "ZEV100RS_DISK_PERIOD_MS");
    tune(settings.reconnectPeriod, environment, "ZEV100RS_RECONNECT_PERIOD_MS");
    tune(settings.newBoxScanPeriod, environment, "ZEV100RS_BOX_SCAN_PERIOD_MS");
    tune(settings.heartbeat.checkPeriod, environment, "ZEV100RS_HEARTBEAT_PERIOD_MS");
    tune(settings.reliability.rowRetryPeriod, environment, "ZEV100RS_ROW_RETRY_PERIOD_MS");
    tune(settings.archive.retryBase, environment, "ZEV100RS_ARCHIVE_RETRY_MS");
    tune(settings.archive.pollPeriod, environment, "ZEV100RS_ARCHIVE_POLL_MS");
    // Whole frames only, and never past what the header's 32-bit fields can say.
    if (const auto bytes = positiveNumber(environment, "ZEV100RS_MAX_DATA_BYTES"); bytes && *bytes >= 2)
        settings.recordingLimits.maxDataBytes
            = std::min<qulonglong>(*bytes & ~1ull, settings.recordingLimits.maxDataBytes);
    return settings;
}
