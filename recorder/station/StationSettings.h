#pragma once

#include "recorder/recording/VoxRecorder.h"
#include "recorder/station/Heartbeat.h"
#include "recorder/station/StationArchive.h"
#include "recorder/station/StationEvidence.h"
#include "recorder/station/StationReliability.h"

#include <QString>

#include <chrono>

class DesktopSettings;
class DiskSpace;

namespace platform {
class Clock;
class WaveInput;
class WaveOutput;
} // namespace platform

// Where the station finds its world. The real program leaves everything at its default;
// tests point it at a temporary program folder and fake devices, and shorten the periods.
struct StationSettings {
    // Database, event log and disk scan. Empty: the executable's folder.
    QString programFolder;
    platform::WaveInput* waveInput = nullptr; // null: the PulseAudio input
    platform::WaveOutput* waveOutput = nullptr; // null: the PulseAudio output (announcements)
    platform::Clock* clock = nullptr; // null: the system clock
    const DiskSpace* space = nullptr; // the drives' free space; null: the real file systems
    // What the desktop keeps of the settings (starting at login, the language); null: left as it is.
    DesktopSettings* desktop = nullptr;
    // The language file that holds the VOX level ("VL"), relative to the working directory.
    QString langFile = QStringLiteral("lang.ini");
    Heartbeat::Timing heartbeat;
    // How often a missing box is looked for.
    std::chrono::milliseconds reconnectPeriod { 1500 };
    // How often the audio server is asked for boxes plugged in since the last look, while it
    // cannot tell of them itself (an audio layer without a device watch, a server not reached).
    std::chrono::milliseconds newBoxScanPeriod { 3000 };
    // Sizes of the recording files (header refresh, split before the 32-bit limit).
    RecordingLimits recordingLimits;
    // How long after start-up the recordings already stored are counted.
    std::chrono::milliseconds totalsDelay { 1000 };
    StationReliability::Timing reliability;
    // Between two disk-status reports.
    std::chrono::milliseconds diskPeriod { 10000 };
    // A caller ID decoded up to this long before a recording starts is that recording's.
    std::chrono::milliseconds callerIdBeforeStart { 10000 };
    // The archive worker's pauses after a failure and between looks at its spool.
    StationArchive::Timing archive;
    // The evidence worker's priority and its look at what waits without being woken.
    StationEvidence::Timing evidence;
};
