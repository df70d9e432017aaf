#pragma once

#include <QString>

// The station's event log: one time-stamped line per call, appended to a file.
// Thread rules: every function may be called from any thread.

// Sets the log file path; until it is set, WriteLog does nothing.
void SetLogPath(const QString& path);
QString LogPath();

// printf-style; the format and %s arguments are UTF-8. Lines never interleave.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
