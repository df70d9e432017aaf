#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

// Fills the process-wide language table from "lang.ini" in the working directory
// (an unreadable file leaves it empty). Call once at start-up, before any window.
void LoadLangFile();
// Same, from a named file (tests).
void LoadLangFile(const QString& path);

// Reads a language file by the table's rules into table (cleared first), without touching the
// process-wide table. False when the file cannot be opened.
bool ReadLangFile(const QString& path, QHash<QString, QString>& table);

// The key a line of a language file defines; empty when the line defines none.
QString LangLineKey(const QString& line);

// Adds the texts of from whose keys the table lacks; the table's own texts stay. Call at
// start-up, before any window, like LoadLangFile. Returns how many were added.
int AddMissingLangTexts(const QHash<QString, QString>& from);

// The text for a key, or "*" when the table lacks it. Safe from any thread after loading.
QString GetLangText(const QString& key);

// The text for a count of things: the key's singular form (key + "_ONE") for one, its plural
// form (key + "_MANY") for any other count; "*" as for a missing key. A language without
// plurals gives both forms the same text.
QString GetLangCount(const QString& key, std::int64_t count);

// "%02d:%02d" below an hour, "%02d:%02d:%02d" from an hour; with the unit words when asked.
QString FormatDuration(std::int64_t seconds, bool withUnits);
