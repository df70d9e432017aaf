#pragma once

#include <QString>

// The station's event log: one time-stamped line per call, appended to a file.
// Thread rules: every function may be called from any thread.

// Sets the log file path; until it is set, WriteLog does nothing.
void SetLogPath(const QString& path);
QString LogPath();

// printf-style; the format and %s arguments are UTF-8. Lines never interleave. Control
// characters in the message (a newline in a station name, a caller's name or a server's
// message) are written escaped (see EscapeLogText), so no outside text makes or breaks a line.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text as one log line shows it: C0 and C1 control characters, DEL and the Unicode line
// and paragraph separators as "\n", "\r", "\t" or "\xHH" / "\uHHHH"; everything else as it
// is. For texts that may hold a NUL (which a %s argument would cut off): pass the result.
QByteArray EscapeLogText(QStringView text);
