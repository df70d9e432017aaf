/*
 * Loads the station's signing key from a folder, or makes a pair there, and signs with it. The
 * secret file is the source of both halves: on loading, the public key is computed from it, and
 * the public file is written only when absent. New files go through writeNewFile, which refuses a
 * name already taken. loadOrCreate comes first, because it starts libsodium and fills the key that
 * the other methods read.
 */
#include "recorder/evidence/StationKey.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace evidence {

namespace {

constexpr const char* kSecretComment = "untrusted comment: ZEV100RS station signing key, keep private";
constexpr const char* kSecretAlgorithm = "Ed";

// Reads errno, so it must run before another system call can overwrite it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes the file whole with the mode, beside and then linked into place, so a file there is
// never replaced and a half-written one never has the name.
bool writeNewFile(const QString& path, const QByteArray& bytes, mode_t mode, QString& problem)
{
    const QByteArray name = QFile::encodeName(path);
    // A leftover from an interrupted run is removed first, since O_EXCL below would fail on it.
    const QByteArray partial = name + ".new";
    ::unlink(partial.constData());
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        problem = QStringLiteral("cannot write %1: %2").arg(path, systemError());
        return false;
    }
    // The mode given to open is reduced by the process's umask; this sets it exactly.
    bool ok = ::fchmod(fd, mode) == 0;
    qsizetype written = 0;
    while (ok && written < bytes.size()) {
        // write may take fewer bytes than asked, so each round goes on from what is already
        // written.
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += ok ? n : 0;
    }
    // The content must reach the disk before the final name exists, or a crash could leave that
    // name on an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    // Unlike rename, link fails when the name exists, which is what keeps an existing key from
    // being overwritten.
    if (ok && ::link(partial.constData(), name.constData()) != 0)
        ok = false;
    if (!ok)
        problem = QStringLiteral("cannot write %1: %2").arg(path, systemError());
    ::unlink(partial.constData());
    return ok;
}

// The id is stored in the secret file too, so loading takes it from there instead of calling this
// again.
QByteArray keyIdOf(const QByteArray& publicKey)
{
    return QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).left(8);
}

} // namespace

std::optional<StationKey> StationKey::loadOrCreate(const QString& folder, bool& created, QString& problem)
{
    created = false;
    // A repeated call returns 1, which is no failure; only a negative result is.
    if (sodium_init() < 0) {
        problem = QStringLiteral("the signature library cannot start");
        return std::nullopt;
    }
    const QString secretPath = folder + u'/' + secretFileName();
    const QString publicPath = folder + u'/' + publicFileName();
    StationKey key;
    if (QFileInfo::exists(secretPath)) {
        QFile file(secretPath);
        if (!file.open(QIODevice::ReadOnly)) {
            problem = QStringLiteral("cannot read the station's key %1: %2").arg(secretPath, file.errorString());
            return std::nullopt;
        }
        const QList<QByteArray> lines = file.readAll().split('\n');
        const QByteArray raw = lines.size() >= 2 ? QByteArray::fromBase64(lines[1].trimmed()) : QByteArray();
        // The second line decodes to 2 bytes of algorithm, 8 of key id and 64 of secret key, 74 in
        // all; any other length is refused.
        if (raw.size() != 2 + 8 + crypto_sign_SECRETKEYBYTES || !raw.startsWith(kSecretAlgorithm)) {
            problem = QStringLiteral("the station's key %1 is damaged").arg(secretPath);
            return std::nullopt;
        }
        key.m_secret = raw.mid(10);
        QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
        crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(publicKey.data()),
            reinterpret_cast<const unsigned char*>(key.m_secret.constData()));
        key.m_public = minisign::PublicKey { raw.mid(2, 8), publicKey };
        // The public file is derived: made again when it went missing.
        if (!QFileInfo::exists(publicPath)
            && !writeNewFile(publicPath, minisign::publicKeyFile(key.m_public), 0600, problem))
            return std::nullopt;
        return key;
    }
    if (!QDir().mkpath(folder)) {
        problem = QStringLiteral("cannot make the folder %1").arg(folder);
        return std::nullopt;
    }
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    key.m_secret = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(
        reinterpret_cast<unsigned char*>(publicKey.data()), reinterpret_cast<unsigned char*>(key.m_secret.data()));
    key.m_public = minisign::PublicKey { keyIdOf(publicKey), publicKey };
    const QByteArray secretFile = QByteArray(kSecretComment) + '\n'
        + (QByteArray(kSecretAlgorithm) + key.m_public.keyId + key.m_secret).toBase64() + '\n';
    // writeNewFile would fail on a public file left here without its secret.
    QFile::remove(publicPath); // belongs to no key now
    // The secret goes first: if the public file then fails, the next call finds the secret and
    // derives the public file from it.
    if (!writeNewFile(secretPath, secretFile, 0600, problem)
        || !writeNewFile(publicPath, minisign::publicKeyFile(key.m_public), 0600, problem))
        return std::nullopt;
    created = true;
    return key;
}

QString StationKey::keyId() const
{
    return minisign::keyIdText(m_public.keyId);
}

QString StationKey::fingerprint() const
{
    const QByteArray hex = QCryptographicHash::hash(m_public.key, QCryptographicHash::Sha256).toHex();
    QString grouped;
    // The 64 hex digits become 16 groups with 15 spaces between them, 79 characters.
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        if (i > 0)
            grouped += u' ';
        grouped += QString::fromLatin1(hex.mid(i, 4));
    }
    return grouped;
}

QByteArray StationKey::sign(const QByteArray& message) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    // No length is asked for, as a detached Ed25519 signature always has crypto_sign_BYTES bytes.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()),
        reinterpret_cast<const unsigned char*>(m_secret.constData()));
    return signature;
}

} // namespace evidence
