#pragma once

#include "recorder/station/DesktopSettings.h"

#include <QString>

// Where the desktop integration looks; tests point it elsewhere.
struct DesktopPlaces {
    // The system-wide autostart entry whose Exec= names the program when it runs at login.
    QString systemAutostartEntry = QStringLiteral("/etc/xdg/autostart/QUORVAN.desktop");
    // The user's autostart entry, written here. Empty: in $XDG_CONFIG_HOME/autostart.
    QString userAutostartEntry;
    // The program's own full path; empty: the running program's.
    QString programPath;
    // The folder of lang.ini and the languages it can be made from. Empty: the working directory.
    QString languageFolder;
};

// What the desktop keeps for the program beside its database: starting at login through the
// XDG autostart entries (the user's entry above the system-wide one, see AutostartEntry.h),
// and the language, as the shipped language file lang.ini is a copy of (its VOX level kept).
// The station reaches it as its DesktopSettings.
//
// Threads: GUI thread only.
class DesktopIntegration final : public DesktopSettings {
public:
    explicit DesktopIntegration(DesktopPlaces places = {});

    // True when the program starts at login: the user's entry names it, or, without one, the
    // system-wide entry does (Exec= exactly the program's path). An entry that cannot be read
    // is said in a box ("Error : Can not open Reg.(Code:001)") and counts as off.
    bool runsAtLogin() override;
    QString setRunAtLogin(bool on) override;
    QString language() override;
    // Takes effect at the next start.
    QString setLanguage(const QString& languageFile) override;
    QList<LanguageFile> languages() override;

    const DesktopPlaces& places() const { return m_places; }

private:
    QString activeLangFile() const;

    DesktopPlaces m_places;
};
