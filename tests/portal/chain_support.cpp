/*
 * Builds a small signed evidence chain for tests. makeChain() loads or creates the station's key,
 * lays out the genesis entry and one entry per call, lets relink() fill in the hashes, and only
 * then writes and signs the manifest. That order matters, because the chain's name and the
 * manifest's head are both hashes that relink() computes.
 */
#include "portal/ChainTestSupport.h"

#include "recorder/evidence/ChainEncoding.h"
#include "recorder/evidence/Manifest.h"
#include "recorder/evidence/Minisign.h"
#include "recorder/evidence/StationKey.h"

#include <gtest/gtest.h>

namespace portaltest {

void relink(QList<ChainRecord>& entries, qsizetype from)
{
    // Goes upwards because each entry takes the hash just computed for the one before it; its own
    // link is set before it is hashed.
    for (qsizetype i = from; i < entries.size(); ++i) {
        entries[i].strPrev = i == 0 ? evidence::zeroHash() : entries[i - 1].strHash;
        entries[i].strHash = evidence::entryHash(entries[i]);
    }
}

SignedChain makeChain(const QString& folder, const QString& station, const QList<archive::CallRow>& calls,
    int signedEntries, const QString& genesisTime)
{
    SignedChain c;
    bool created = false;
    QString problem;
    const auto key = evidence::StationKey::loadOrCreate(folder, created, problem);
    EXPECT_TRUE(key) << problem.toStdString();
    // EXPECT_TRUE does not leave the function, so the empty chain is returned here before the key
    // is used.
    if (!key)
        return c;
    c.keyId = key->keyId();
    c.publicKeyFile = evidence::minisign::publicKeyFile(key->publicKey());
    ChainRecord genesis;
    genesis.nSeq = 1;
    genesis.strKind = evidence::kGenesis;
    genesis.strTime = genesisTime;
    genesis.strReason = c.keyId;
    c.entries.append(genesis);
    for (const archive::CallRow& row : calls) {
        const archive::ArchivedRecording& r = row.recording;
        ChainRecord e;
        // Numbers start at 1 with the genesis entry, so the first call gets 2.
        e.nSeq = int(c.entries.size() + 1);
        e.strKind = evidence::kStored;
        e.strTime = QStringLiteral("2026-05-01T09:00:00Z");
        e.nID = int(r.key.recordId);
        e.strStartTime = QStringLiteral("2026-05-01 11:00:00");
        e.nTimeLength = r.lengthSeconds;
        e.strCallerID = r.callerId;
        e.strCalleeID = r.calleeId;
        e.strDTMF = r.digits;
        e.strPauses = row.pauses;
        e.strSha256 = row.sha256;
        c.entries.append(e);
    }
    relink(c.entries, 0);
    c.chain = c.entries.front().strHash;
    evidence::Manifest m;
    m.station = station;
    m.date = QStringLiteral("2026-05-02T00:00:00Z");
    m.chain = c.chain;
    m.entries = signedEntries;
    // signedEntries counts the genesis entry and must lie between 1 and the number of entries: 3
    // takes index 2, the second call.
    m.head = c.entries[signedEntries - 1].strHash;
    m.keyId = c.keyId;
    c.manifest = m.text();
    c.signature = evidence::minisign::signatureFile(*key, c.manifest, m.trustedComment(), QStringLiteral("test"));
    return c;
}

} // namespace portaltest
