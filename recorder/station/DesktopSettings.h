#pragma once

#include "recorder/common/LanguageFiles.h"

#include <QList>
#include <QString>

// The settings the desktop keeps for the program beside its database: whether it starts at
// login and the language its lang.ini is made from. The station loads and stores them with
// the others through this seam; the shell's DesktopIntegration is the real one. Without one
// the station leaves them as they are.
//
// Threads: GUI thread only.
class DesktopSettings {
public:
    virtual ~DesktopSettings() = default;

    virtual bool runsAtLogin() = 0;
    // Empty text: done; else why not, for the operator.
    virtual QString setRunAtLogin(bool on) = 0;
    // The shipped language file lang.ini was made from; empty when it is none of them.
    virtual QString language() = 0;
    virtual QString setLanguage(const QString& languageFile) = 0;
    virtual QList<LanguageFile> languages() = 0;
};
