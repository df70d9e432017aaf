#pragma once

#include "recorder/store/RecordData.h"

// One entry of the archive's spool: a recording to send, as its row reads now.
struct ArchiveSpoolEntry {
    int nSeq = 0; // order of arrival; removing by it leaves later entries in place
    bool bAudio = false; // the recording with its audio; otherwise its details only
    bool bRowFound = false; // false: the row went before the entry was read
    CRecordData record; // strFile as a full path
};
