#pragma once

#include "recorder/evidence/Minisign.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace evidence {

// The station's Ed25519 signing key (libsodium), made at the first start and kept in the data
// folder's "evidence" folder: "station.key" (the secret, readable by its user only, 0600) and
// "station.pub" (the public key in minisign's format, for anyone who checks). The key id is
// the first 8 bytes of the public key's SHA-256, so it is also a short fingerprint.
// Threads: made on one thread; afterwards const and safe to share (signing keeps no state).
class StationKey {
public:
    static QString secretFileName() { return QStringLiteral("station.key"); }
    static QString publicFileName() { return QStringLiteral("station.pub"); }

    // Reads the key in folder, or makes one when there is none (created says which). nullopt
    // with problem when a key file is there but unreadable or damaged (never replaced), or a
    // new one cannot be written.
    static std::optional<StationKey> loadOrCreate(const QString& folder, bool& created, QString& problem);

    const minisign::PublicKey& publicKey() const { return m_public; }
    // As minisign shows it (16 hex digits).
    QString keyId() const;
    // SHA-256 of the 32-byte public key, in groups of four hex digits.
    QString fingerprint() const;
    // The Ed25519 signature of message (64 bytes).
    QByteArray sign(const QByteArray& message) const;

private:
    StationKey() = default;
    minisign::PublicKey m_public;
    QByteArray m_secret; // libsodium's 64-byte secret key
};

} // namespace evidence
