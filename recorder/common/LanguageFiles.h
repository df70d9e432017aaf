#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The language files beside the program: "lang.ini" is the one the program reads at start;
// "lang_<code>.ini" are the shipped languages it can be replaced by. Each names its language
// under the key LANG_NAME. The active file also keeps the VOX level ("VL"), which belongs to
// the station, not to the language: it is carried over when the language changes.
//
// Thread rules: GUI thread; every function works on files only.

struct LanguageFile {
    QString name; // LANG_NAME, in its own language
    QString path;
};

// The shipped languages in a folder (lang_*.ini with a LANG_NAME), by file name.
QList<LanguageFile> availableLanguages(const QString& folder);

// LANG_NAME of a language file; empty when it has none or cannot be read.
QString languageNameOf(const QString& langFile);

// The file's bytes with one key set to value: every line of that key is rewritten (or a line
// is added at the end), every other line, the encoding (UTF-8 or UTF-16 with its mark),
// the mark and the line ends are kept. Empty bytes give a UTF-8 file with its mark.
QByteArray withLangValue(const QByteArray& bytes, const QString& key, const QString& value);

// Stores one key in a language file on disk, replacing the file in one step, so a failure
// leaves the old file whole. A missing file is made. False with error set when it fails.
bool setLangFileValue(const QString& langFile, const QString& key, const QString& value, QString* error = nullptr);

// A lang.ini copied into a data folder by an earlier version lacks the texts added since (it is
// never replaced: it is the user's). Completes the loaded table from the shipped language file
// of the same language in shippedFolder (the installed resources, kept current): the one whose
// LANG_NAME the table has. Its own texts and its VOX level stay. Returns how many were added.
int completeLangTableFrom(const QString& shippedFolder);

// Makes target (the active lang.ini) a copy of source, keeping target's "VL" line value.
// Replaces target in one step. False with error set when it fails; target is then unchanged.
bool switchLanguage(const QString& source, const QString& target, QString* error = nullptr);
