#pragma once

#include "recorder/archive/CallSearch.h"
#include "recorder/store/ChainRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace archive {
class PgConnection;
}

namespace portal {

// What can be said of a call's evidence (docs/evidence.md, as the archive keeps it).
// digest: whether the SHA-256 the station recorded matches the audio the archive holds
// ("matches", "differs", or "unknown" without one).
// chain: "verified" (the call's entry recomputes and holds what the archive's row holds, the
// entries after it follow one another up to a manifest the station signed, and that signature
// checks with the station's key), "unsigned" (all that, but no manifest covers the entry yet:
// the station signs daily and at its exit), "differs" (the archive's row is not what the entry
// recorded), "broken" (an entry altered or missing, a manifest that does not match the chain, or
// a bad signature), "unknown" (no entry: a station without evidence, or one not yet sent).
struct Verification {
    QString digest = QStringLiteral("unknown");
    QString chain = QStringLiteral("unknown");
    QString chainDetail; // in words, for any but "verified"
    QString keyId; // the key that signed the manifest, as minisign shows it
};

// What the chain check looks at, as the archive holds it.
struct ChainFacts {
    // The call's "stored" entry and those around it, in order: the one before it (unless it is
    // the first), then it, then every later one up to the manifest's last.
    QList<ChainRecord> entries;
    int callAt = -1; // the call's entry's index in entries; -1: none
    QString chain; // the chain's name (its first entry's hash)
    struct Signed {
        QByteArray text;
        QByteArray signature; // the .minisig file
    };
    std::optional<Signed> manifest; // the first that covers the call's entry
    QList<QByteArray> publicKeys; // the station's, as minisign files
};

// The chain's part of the verdict for the row; digest is left as it is.
void checkChain(const archive::CallRow& row, const ChainFacts& facts, Verification& verdict);

// Both, from the archive: the server hashes the stored bytes itself (the audio never travels
// for it). nullopt when the database could not answer.
std::optional<Verification> verifyCall(archive::PgConnection& db, const archive::CallRow& row);

} // namespace portal
