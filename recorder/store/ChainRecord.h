#pragma once

#include <QString>

// One entry of the station's evidence chain as the database keeps it (table EvidenceChain).
// The fields are those the entry's hash covers (see recorder/evidence/ChainEncoding.h and
// docs/evidence.md); nSeq counts from 1, strPrev is the entry before's hash (64 zeros for the
// first), strHash this entry's, both lowercase hex.
struct ChainRecord {
    int nSeq = 0;
    QString strKind; // "genesis", "stored", "deleted", "hold", "release"
    QString strTime; // when the entry was made, "yyyy-MM-ddTHH:mm:ssZ" (UTC)
    int nID = 0; // the recording's number (0 for the genesis entry)
    QString strStartTime; // as the row stores it
    int nTimeLength = 0;
    int nChannel = 0;
    QString strCallerID;
    QString strCalleeID;
    QString strDTMF; // the digits as stored (after the digits policy)
    QString strPauses;
    QString strSha256; // the file's digest; empty when it was never known
    QString strReason; // why: "operator", "recycling", "age" for a deletion; the key for genesis
    QString strPrev;
    QString strHash;
};

// Something that happened to a recording and waits to join the chain: written by the
// database's own triggers in the statement that deleted the row or changed its hold, so it
// survives a crash; the chain's writer turns it into an entry and removes it in one statement.
struct PendingEvidence {
    int nPend = 0;
    ChainRecord entry; // without nSeq, strPrev and strHash
};
