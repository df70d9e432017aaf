#pragma once

#include "recorder/station/StationSettings.h"

#include <QProcessEnvironment>

// The station's periods and file limits can be shortened from the environment, so the
// built program can be driven through a day's worth of ticks in seconds (out-of-process
// tests, benchmarks). Each variable holds a positive whole number; anything else is
// ignored and the default stays:
//   ZEV100RS_DISK_PERIOD_MS        between two disk-status reports
//   ZEV100RS_RECONNECT_PERIOD_MS   how often a missing box is looked for
//   ZEV100RS_BOX_SCAN_PERIOD_MS    how often a newly plugged box is looked for where the
//                                  sound server does not tell
//   ZEV100RS_HEARTBEAT_PERIOD_MS   how often the capture's heartbeat is checked
//   ZEV100RS_ROW_RETRY_PERIOD_MS   how often rows the database refused are offered again
//   ZEV100RS_MAX_DATA_BYTES        the most audio one recording file takes
//   ZEV100RS_ARCHIVE_RETRY_MS      the first pause after the archive failed (it doubles)
//   ZEV100RS_ARCHIVE_POLL_MS       how often the archive's spool is looked at
StationSettings tunedFromEnvironment(
    StationSettings settings, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
