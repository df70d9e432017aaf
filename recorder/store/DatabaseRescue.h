#pragma once

#include <QDateTime>
#include <QString>

// Getting back to work after the database file proved unusable: the damaged file is kept aside
// under a dated name (never deleted, so it can still be repaired) and a fresh database is made
// from the template in its place. The calls kept as files meanwhile are then listed in it by
// the recovery. Runs on the GUI thread, with the database closed or broken.

// "DOraData.fdb.damaged-20240506-101500" (a number added when that is taken).
QString damagedDatabaseName(const QString& appFolder, const QDateTime& when);

struct FreshDatabase {
    bool made = false;
    QString keptAs; // the damaged file's new path (empty when there was none)
    QString problem; // why not, when not made
};

// Moves the database file aside with its journal files (a journal left beside a new file would
// be played into it), then copies the template to the database's name.
FreshDatabase keepDamagedAndStartAfresh(const QString& appFolder, const QDateTime& when);

// What the operator is asked, and told once it is done.
QString freshDatabaseQuestion(const QString& fileName, const QString& whatIsWrong, const QString& keptAs);
QString freshDatabaseDoneText(const QString& fileName, const QString& keptAs);
