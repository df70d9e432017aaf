#pragma once

#include <QMetaType>
#include <QString>

class CRecordDatabase;

namespace evidence {

// Whether one recording is unchanged since it was stored.
struct RecordingIntegrity {
    enum class State {
        Unchanged, // the file's digest is the one recorded when it was stored
        Changed, // the file differs from it
        Missing, // no file (or no row) to check
        NotYetDigested, // stored moments ago, or before the station kept digests: no digest yet
        Unreadable, // the file is there but cannot be read
    };
    int nID = 0;
    State state = State::NotYetDigested;
    QString recorded; // the digest recorded at storing
    QString found; // the file's digest now (empty when it could not be read)
};

// Reads the recording's row and digests its file. Blocking file work: any thread but the GUI's.
RecordingIntegrity checkRecording(CRecordDatabase& database, int nID);

} // namespace evidence

Q_DECLARE_METATYPE(evidence::RecordingIntegrity)
