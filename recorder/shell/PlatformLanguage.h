#pragma once

#include <QString>

// The language of the language table, for what the platform draws itself: Qt's own buttons
// and dialogs (OK, Cancel, the file and folder dialogs) and its formats (the search dialog's
// dates), which would otherwise stay in the desktop's language beside the program's texts.
//
// Threads: GUI thread, after the language table is loaded and before any window.

// The table's language as a locale name ("zh_CN", "en_US"): its LANG_LOCALE, or, for a file
// from before that key, the code of the shipped lang_<code>.ini in languageFolder with the same
// LANG_NAME; empty when neither says.
QString activeLanguageCode(const QString& languageFolder);

// Makes that language the default locale and loads Qt's translations for it (Debian's
// qt6-translations-l10n; a language Qt has none for keeps Qt's English). A second call replaces
// what the first installed. Returns the code (empty: nothing changed).
QString followLanguageInPlatform(const QString& languageFolder);
