#pragma once

#include "recorder/archive/CallSearch.h"
#include "recorder/store/ChainRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace portaltest {

// A station's chain as its evidence worker makes it: the genesis entry naming the key, a
// "stored" entry per call, and a manifest over the first signedEntries entries signed with a key
// made for it (in folder; the same key again for the same folder). The genesis entry's time
// tells one chain from another.
struct SignedChain {
    QList<ChainRecord> entries;
    QString chain; // the first entry's hash
    QString keyId;
    QByteArray publicKeyFile;
    QByteArray manifest;
    QByteArray signature;
};
SignedChain makeChain(const QString& folder, const QString& station, const QList<archive::CallRow>& calls,
    int signedEntries, const QString& genesisTime = QStringLiteral("2026-05-01T08:00:00Z"));

// Recomputes the hashes and links from entry `from` on, as a chain made afresh would have them.
void relink(QList<ChainRecord>& entries, qsizetype from);

} // namespace portaltest
