#pragma once

#include "recorder/store/ChainRecord.h"

#include <QByteArray>
#include <QString>

struct CRecordData;

namespace evidence {

// The hash of the entry before the first.
QString zeroHash();

// The bytes an entry's hash is taken over (docs/evidence.md): fifteen fields in a fixed order,
// each as a 4-byte big-endian length followed by that many bytes of UTF-8 text; numbers as
// decimal text, hashes as lowercase hex. nSeq and strPrev are part of it, strHash is not.
QByteArray encodeEntry(const ChainRecord& entry);

// SHA-256 of encodeEntry, lowercase hex.
QString entryHash(const ChainRecord& entry);

// The kinds of entry.
inline const QString kGenesis = QStringLiteral("genesis");
inline const QString kStored = QStringLiteral("stored");
inline const QString kDeleted = QStringLiteral("deleted");
inline const QString kHold = QStringLiteral("hold");
inline const QString kRelease = QStringLiteral("release");

// A "stored" entry for a row as it reads now with the file's digest.
ChainRecord storedEntry(const CRecordData& row, const QString& digest, const QString& time);

} // namespace evidence
