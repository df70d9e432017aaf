#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace evidence {

// What a station signs every day and at its exit: where its chain stood. Plain text, one
// "name: value" per line after a title line, so a person reads it and minisign signs it:
//   ZEV100RS evidence manifest
//   station: desk1
//   date: 2026-05-01T12:00:00Z
//   chain: <the first entry's hash>
//   entries: 42
//   head: <the hash of entry 42>
//   key: <the signing key's id>
struct Manifest {
    QString station;
    QString date; // UTC, "yyyy-MM-ddTHH:mm:ssZ"
    QString chain;
    int entries = 0;
    QString head;
    QString keyId;

    QByteArray text() const;
    // The signature's trusted comment: the same facts on one line, shown by `minisign -V`.
    QString trustedComment() const;
    static std::optional<Manifest> parse(const QByteArray& text);
};

} // namespace evidence
