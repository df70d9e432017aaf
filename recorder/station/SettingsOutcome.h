#pragma once

#include <QString>

// The result of storing settings: the settings as now kept (the wanted ones wherever storing
// worked), and why not, for the operator, when something was not stored.
template <typename Settings> struct SettingsOutcome {
    Settings stored;
    QString error; // empty: everything was stored
    // The name of the setting the error is about (its SystemConfig row), when it is one.
    QString setting;
    bool ok() const { return error.isEmpty(); }
};
