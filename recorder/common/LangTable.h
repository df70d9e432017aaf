#pragma once

#include <QString>

#include <cstdint>

// Fills the process-wide language table from "lang.ini" in the working directory
// (an unreadable file leaves it empty). Call once at start-up, before any window.
void LoadLangFile();
// Same, from a named file (tests).
void LoadLangFile(const QString& path);

// The text for a key, or "*" when the table lacks it. Safe from any thread after loading.
QString GetLangText(const QString& key);

// "%02d:%02d" below an hour, "%02d:%02d:%02d" from an hour; with the unit words when asked.
QString FormatDuration(std::int64_t seconds, bool withUnits);
