#pragma once

#include <QString>

// One of the operator's actions on a recording, waiting in the station's file for the archive's
// access log: a play, an export, a delete, a hold or its release.
struct AccessSpoolEntry {
    int nSeq = 0; // order of arrival; 0 until stored
    QString strKey; // unique to this entry wherever it goes: the archive takes it once
    QString strTime; // when it was done, UTC ("2027-01-03T13:10:59.123Z")
    QString strUser; // the desktop's user
    QString strAction; // "play", "export", "delete", "hold", "release"
    QString strStation; // the call's station when it is another's (found in the archive); empty: this one
    int nID = 0; // the recording's number at that station
    QString strStartTime; // the recording's start time as the row holds it
    QString strDetail; // a few words (the export's kind and folder)
};
