#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace evidence {

class StationKey;

// minisign's file formats, so Debian's stock `minisign -V` checks what the station signs:
// the public key file ("untrusted comment: ..." and base64 of "Ed", the 8-byte key id and the
// 32-byte Ed25519 key) and the signature file (the comment, base64 of "ED", the key id and the
// Ed25519 signature of the message's BLAKE2b-512 hash, "trusted comment: ...", and base64 of
// the signature of that signature followed by the trusted comment).
namespace minisign {

struct PublicKey {
    QByteArray keyId; // 8 bytes
    QByteArray key; // 32 bytes
};

// The key id as minisign prints it: the 8 bytes read as a little-endian number, 16 hex digits.
QString keyIdText(const QByteArray& keyId);

QByteArray publicKeyFile(const PublicKey& key);
std::optional<PublicKey> parsePublicKeyFile(const QByteArray& text, QString& problem);

// The signature file for message; the comments must be one line each (newlines are replaced).
QByteArray signatureFile(
    const StationKey& key, const QByteArray& message, const QString& trustedComment, const QString& untrustedComment);

// Checks as `minisign -V` does; on success trustedComment is the signed comment.
bool verify(const PublicKey& key, const QByteArray& message, const QByteArray& signatureFile, QString& trustedComment,
    QString& problem);

} // namespace minisign

} // namespace evidence
