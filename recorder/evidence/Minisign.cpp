/*
 * Writes and checks minisign's text files on top of libsodium's Ed25519 and BLAKE2b. A signature
 * file carries two signatures: one over the message's hash, and one over that signature followed
 * by the trusted comment, which ties the comment to the message. signatureFile makes them in that
 * order and verify checks them in that order with one public key. Files are cut up by linesOf and
 * then read by line position.
 */
#include "recorder/evidence/Minisign.h"

#include "recorder/evidence/StationKey.h"

#include <QList>

#include <sodium.h>

namespace evidence::minisign {

namespace {

// Two-byte tags at the front of the decoded base64. signatureFile writes the second, verify takes
// either, and the public key file carries the first.
constexpr const char* kPublicAlgorithm = "Ed";
constexpr const char* kPrehashedAlgorithm = "ED"; // the message's BLAKE2b-512, as minisign signs by default

QByteArray oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text.toUtf8();
}

QByteArray prehash(const QByteArray& message)
{
    QByteArray digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), std::size_t(digest.size()),
        reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()), nullptr, 0);
    return digest;
}

bool checkSignature(const QByteArray& signature, const QByteArray& message, const QByteArray& key)
{
    // The sizes are compared first because libsodium gets bare pointers and reads a fixed 64 and
    // 32 bytes from them; a shorter array would be read past its end.
    return signature.size() == crypto_sign_BYTES && key.size() == crypto_sign_PUBLICKEYBYTES
        && crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()),
               reinterpret_cast<const unsigned char*>(key.constData()))
        == 0;
}

// The file's lines without their line ends.
QList<QByteArray> linesOf(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Empty lines at the end go, those in between stay, since the callers find fields by line
    // number.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The stored bytes 01 02 03 04 05 06 07 08 come out as 0807060504030201.
QString keyIdText(const QByteArray& keyId)
{
    QByteArray reversed(keyId.size(), '\0');
    for (qsizetype i = 0; i < keyId.size(); ++i)
        reversed[keyId.size() - 1 - i] = keyId[i];
    return QString::fromLatin1(reversed.toHex().toUpper());
}

QByteArray publicKeyFile(const PublicKey& key)
{
    return "untrusted comment: minisign public key " + keyIdText(key.keyId).toLatin1() + '\n'
        + (QByteArray(kPublicAlgorithm) + key.keyId + key.key).toBase64() + '\n';
}

std::optional<PublicKey> parsePublicKeyFile(const QByteArray& text, QString& problem)
{
    const QList<QByteArray> lines = linesOf(text);
    if (lines.size() < 2 || !lines[0].startsWith("untrusted comment:")) {
        problem = QStringLiteral("not a minisign public key file");
        return std::nullopt;
    }
    const QByteArray raw = QByteArray::fromBase64(lines[1].trimmed());
    // 2 bytes of tag, 8 of key id and 32 of key make 42, which the fixed offsets below rely on.
    if (raw.size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || !raw.startsWith(kPublicAlgorithm)) {
        problem = QStringLiteral("the public key is damaged");
        return std::nullopt;
    }
    return PublicKey { raw.mid(2, 8), raw.mid(10) };
}

QByteArray signatureFile(
    const StationKey& key, const QByteArray& message, const QString& trustedComment, const QString& untrustedComment)
{
    const QByteArray signature = key.sign(prehash(message));
    // Made one line before it is signed: verify takes the comment back from a single line of the
    // file, and a byte changed after signing would fail its second check.
    const QByteArray comment = oneLine(trustedComment);
    const QByteArray global = key.sign(signature + comment);
    return "untrusted comment: " + oneLine(untrustedComment) + '\n'
        + (QByteArray(kPrehashedAlgorithm) + key.publicKey().keyId + signature).toBase64() + '\n'
        + "trusted comment: " + comment + '\n' + global.toBase64() + '\n';
}

bool verify(const PublicKey& key, const QByteArray& message, const QByteArray& signatureFile, QString& trustedComment,
    QString& problem)
{
    // sodium_init returns 1 when the library was already started, so a repeated call is no error.
    if (sodium_init() < 0) {
        problem = QStringLiteral("the signature library cannot start");
        return false;
    }
    const QList<QByteArray> lines = linesOf(signatureFile);
    constexpr const char* kTrusted = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith(kTrusted)) {
        problem = QStringLiteral("not a minisign signature file");
        return false;
    }
    const QByteArray raw = QByteArray::fromBase64(lines[1].trimmed());
    if (raw.size() != 2 + 8 + crypto_sign_BYTES) {
        problem = QStringLiteral("the signature is damaged");
        return false;
    }
    const QByteArray algorithm = raw.left(2);
    const QByteArray signature = raw.mid(10);
    // Compared ahead of the signature so that the problem can name both keys; the id alone proves
    // nothing, the checks below do.
    if (raw.mid(2, 8) != key.keyId) {
        problem = QStringLiteral("signed with another key (%1, not %2)")
                      .arg(keyIdText(raw.mid(2, 8)), keyIdText(key.keyId));
        return false;
    }
    // An unknown tag leaves this empty, and the function returns just below, before it is used.
    const QByteArray signedMessage = algorithm == kPrehashedAlgorithm ? prehash(message)
        : algorithm == kPublicAlgorithm                               ? message
                                                                      : QByteArray();
    if (algorithm != kPrehashedAlgorithm && algorithm != kPublicAlgorithm) {
        problem = QStringLiteral("the signature's algorithm is unknown");
        return false;
    }
    if (!checkSignature(signature, signedMessage, key.key)) {
        problem = QStringLiteral("the signature does not match the file");
        return false;
    }
    // Not trimmed, because the second signature covers the comment's spaces too.
    const QByteArray comment = lines[2].mid(qsizetype(qstrlen(kTrusted)));
    if (!checkSignature(QByteArray::fromBase64(lines[3].trimmed()), signature + comment, key.key)) {
        problem = QStringLiteral("the trusted comment was changed");
        return false;
    }
    // Filled in after both checks, so on failure the caller's string is left as it was.
    trustedComment = QString::fromUtf8(comment);
    return true;
}

} // namespace evidence::minisign
