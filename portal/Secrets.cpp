/*
 * Wraps libsodium for password hashes, random tokens, token digests and comparison of secrets.
 * initSecrets() must succeed before the rest is used. standInHash() builds on newToken() and
 * hashPassword() to make one hash for the life of the process.
 */
#include "portal/Secrets.h"

#include <sodium.h>

namespace portal {

bool initSecrets()
{
    // sodium_init() gives 0 the first time, 1 when already initialised and -1 on failure, so
    // repeated calls succeed.
    return sodium_init() >= 0;
}

std::optional<QByteArray> hashPassword(const QByteArray& password)
{
    QByteArray out(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str(out.data(), password.constData(), quint64(password.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return std::nullopt;
    // libsodium pads the string with zero bytes up to crypto_pwhash_STRBYTES; they are cut off so
    // that only the text is kept.
    out.truncate(qsizetype(qstrnlen(out.constData(), out.size())));
    return out;
}

bool checkPassword(const QByteArray& password, const QByteArray& hash)
{
    // Puts back a terminating zero, which the verify call needs to find the end of the hash.
    const QByteArray terminated = hash + '\0';
    return crypto_pwhash_str_verify(terminated.constData(), password.constData(), quint64(password.size())) == 0;
}

const QByteArray& standInHash()
{
    static const QByteArray hash = [] {
        QByteArray unknown = newToken();
        const QByteArray h = hashPassword(unknown).value_or(QByteArray());
        wipe(unknown);
        return h;
    }();
    return hash;
}

QByteArray newToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    return QByteArray(text);
}

QByteArray tokenDigest(const QByteArray& token)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.constData()), quint64(token.size()));
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
}

bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Lengths are equal here, so two empty values count as the same.
    return a.isEmpty() || sodium_memcmp(a.constData(), b.constData(), std::size_t(a.size())) == 0;
}

void wipe(QByteArray& secret)
{
    if (!secret.isEmpty())
        sodium_memzero(secret.data(), std::size_t(secret.size()));
    secret.clear();
}

} // namespace portal
