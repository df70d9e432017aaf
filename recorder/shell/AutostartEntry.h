#pragma once

#include <QString>

#include <optional>

// Starting the program at login through the desktop's autostart entries. The user's entry
// (in $XDG_CONFIG_HOME/autostart) stands above the system-wide one of the same name (in
// /etc/xdg/autostart): it starts the program, or, marked hidden, keeps the system-wide one
// from starting it.
struct AutostartPlaces {
    QString userEntry; // the user's entry, written and removed here
    QString systemEntry; // the system-wide entry, only read
    QString programPath; // the program's own full path
};

// The entries named QUORVAN.desktop and the running program.
AutostartPlaces defaultAutostartPlaces();

// An Exec= value that starts exactly this program: the path quoted and escaped by the desktop
// entry rules (a path with blanks, quotes, backslashes, dollars or percent signs stays whole).
QString autostartExecValue(const QString& programPath);

// The program an Exec= value starts when it names one program and nothing else; otherwise none.
std::optional<QString> autostartExecProgram(const QString& execValue);

// What an entry file says, read by the desktop entry rules.
struct AutostartEntry {
    std::optional<QString> exec; // the raw Exec= value
    bool hidden = false; // Hidden=true: the entry is deleted, as far as autostart goes
};
// None when the file does not exist; readable false when it exists but cannot be read.
std::optional<AutostartEntry> readAutostartEntry(const QString& path, bool* readable = nullptr);

// The icon every entry of the program names (its menu entry's).
inline constexpr char kAutostartIcon[] = "com.kalmiro.ZEV100RS";

// Writes (on) or removes (off) the user's entry so the program does or does not start at login:
// a complete application entry (type, name, comment, icon, command, no terminal). Off with a
// system-wide entry that starts the program writes a hidden user entry instead.
// False with error set when the file cannot be written or removed.
bool setRunAtLogin(
    const AutostartPlaces& places, bool on, const QString& name, QString* error = nullptr, const QString& comment = {});
