#pragma once

#include <QString>
#include <QStringList>

// Where the station keeps what it writes: the recordings ("RecData"), the database, the
// event log and the editable language file. The program works in that folder (it becomes
// the working directory), since it names those relative to it.
//
// Run from a writable folder that holds its resources (the build's install folder, a copied
// program folder) it works there, as it always has. Installed, its folder is read-only, so
// it works in the user's own data folder instead, seeded from the installed resources.

// The folders the choice looks at.
struct DataPlaces {
    QString requested; // --data-dir as given (relative to the working directory); empty when absent
    QString programFolder; // the executable's own folder
    QString shareFolder; // the installed read-only resources
    QString userFolder; // the user's own data folder
};

// What the choice depends on, as found on the file system (lookAt).
struct PlaceFacts {
    bool programHoldsResources = false;
    bool programWritable = false;
    bool shareHoldsResources = false;
};

enum class DataFolderKind { Requested, ProgramFolder, UserFolder };

struct DataFolderChoice {
    DataFolderKind kind = DataFolderKind::ProgramFolder;
    QString folder; // absolute
    QString seedFrom; // where what the folder lacks is copied from; empty: nothing to copy
};

// A folder holds the resources when the database template or a database is in it.
bool holdsResources(const QString& folder);

PlaceFacts lookAt(const DataPlaces& places);

// The requested folder when one was given (relative to the working directory); else the
// program's folder when it is writable and holds the resources; else the user's folder
// (empty when there is none). Resources come from the program's folder when it holds them,
// else from the share folder; never from the chosen folder itself.
DataFolderChoice chooseDataFolder(const DataPlaces& places, const PlaceFacts& facts);

struct SeedResult {
    QStringList copied; // relative names
    QStringList failed; // "name: why"
};

// Copies what folder lacks from resources: the language files ("lang.ini", "lang_*.ini"),
// the database template and the announcements ("auto_notice.wav", "multinotice/*.wav").
// Never replaces a file that is there, so the user's edits and recordings stay.
SeedResult seedDataFolder(const QString& resources, const QString& folder);

struct PreparedDataFolder {
    bool ok = false;
    QString folder;
    QString error; // !ok: why the station cannot work there
    QStringList warnings; // resources that could not be copied
};

// Chooses, creates and seeds the data folder and makes it the working directory.
PreparedDataFolder prepareDataFolder(const DataPlaces& places);

// Where the program's read-only resources are (its language files, template, announcements,
// user guide): its own folder when that holds them, else the share folder.
QString resourceFolder(const DataPlaces& places);

// This program's places: the user's folder from the desktop's conventions (XDG data home),
// the share folder at shareFromPrograms relative to programFolder.
DataPlaces dataPlacesFor(const QString& requested, const QString& programFolder, const QString& shareFromPrograms);
