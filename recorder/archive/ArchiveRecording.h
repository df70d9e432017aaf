#pragma once

#include "recorder/store/RecordData.h"

#include <QString>

#include <cstdint>

struct SEARCH_CRITERIA_TAG;

namespace archive {

// Names one recording in the archive: the station that made it, its number there, and its
// start time (seconds since 1970, UTC). The start time belongs to the key: a station whose
// database starts again from number 1 files its new calls beside the old ones.
struct RecordingKey {
    QString station;
    std::int64_t recordId = 0;
    std::int64_t startTime = 0;

    friend bool operator==(const RecordingKey&, const RecordingKey&) = default;
};

// One recording's row in the archive, without its audio.
struct ArchivedRecording {
    RecordingKey key;
    std::int32_t lengthSeconds = 0;
    QString channelName;
    QString callerId;
    QString calleeId;
    QString digits;
    bool mark = false;
    QString memo;
    QString format; // "mp3" or "wav"
    // Evidence: the caller's name, the file's digest as the station recorded it (empty while it
    // has none; the archive refuses audio that does not match it), the legal hold (only an
    // explicit hold or release changes it in the archive), the paused spans.
    QString callerName;
    QString sha256;
    bool hold = false;
    QString pauses;

    // For the record lists: nID is the record number at its station, strStation that station,
    // strExt the format, strStartTime local time, strFile empty (the audio is fetched when played).
    CRecordData toRecordData() const;
};

// What an archive search selects. The range is always given (both ends included); every other
// criterion is left out when empty or false. Texts are matched literally, ignoring case.
struct SearchCriteria {
    std::int64_t from = 0; // seconds since 1970
    std::int64_t to = 0;
    QString station; // empty: every station
    bool markedOnly = false;
    QString memo; // contained in the memo
    QString number; // contained in the caller ID, the callee ID or the digits, or in the caller's name
    int limit = 1000; // newest first; at most this many rows
    bool heldOnly = false; // on legal hold (here or by a supervisor)

    // From the search dialog's criteria: its local times, mark, hold and memo; the number is the
    // first of its number, caller ID, digits and callee ID that is given. False when a time cannot be
    // read.
    static bool fromDialog(const SEARCH_CRITERIA_TAG& dialog, const QString& station, SearchCriteria& criteria);
};

// The record's start time, "%Y-%m-%d %H:%M:%S" in local time, as seconds since 1970; false for
// a text that is no such time.
bool startTimeFromLocal(const QString& text, std::int64_t& seconds);

} // namespace archive
