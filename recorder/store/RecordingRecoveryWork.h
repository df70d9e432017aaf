#pragma once

#include "recorder/store/RecordingRecovery.h"

#include <QMultiHash>
#include <QSet>
#include <QString>

// What one run of the recovery knows about the rows and the files it has dealt with.
struct RecordingRecovery::Work {
    QSet<QString> claimed; // absolute paths that rows name (or that belong to them)
    QSet<int> rowIds;
    // The "_ID" files rows name, by their names without the "_ID" (see plainWavePath): an
    // orphan that is one of them under its old name is a leftover link, not a recording.
    QMultiHash<QString, QString> storedByPlainName;
    QString deviceName;
};
