#pragma once

#include <QString>

// The VOX level: the mean absolute sample of a 100 ms buffer at or above which the line
// counts as speech. It is the very number the level meter shows, so an operator can read
// the right level off the meter. It lives in the language file under "VL".
inline constexpr int kVoxLevelMin = 1;
inline constexpr int kVoxLevelMax = 500;
// Used when the file holds no usable level: the level the shipped language files carry,
// low enough for a quiet caller (the recorder's own fallback, 500, loses quiet calls).
inline constexpr int kVoxLevelDefault = 150;

struct VoxLevelReading {
    int level = kVoxLevelDefault; // the level to record with, always kVoxLevelMin..kVoxLevelMax
    QString stored; // the text stored under "VL", empty when there is none
    QString problem; // empty when the file holds a usable level; else why not, in words
};

// Reads "VL" from a language file on disk by the language table's rules (the last "VL" line
// counts, read as a leading integer). A missing file or key, text without digits or a level
// below the range gives the default; a level above the range gives the largest.
// Thread rules: any thread; it only reads the file.
VoxLevelReading readVoxLevel(const QString& langFile);

// The level the recorder is to use, read from the language file each time it is asked, so a
// level stored by the device settings dialog takes effect at the next opening of the box.
// A problem is written to the event log and shown in a message box once: the same problem
// is not reported again while the program runs.
// Thread rules: GUI thread (the box is shown there).
int VoxLevelToUse(const QString& langFile = QStringLiteral("lang.ini"));
