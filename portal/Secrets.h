#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace portal {

// Passwords, session tokens and their comparisons, over libsodium. Every function is safe from
// any thread once initSecrets() has returned true.
bool initSecrets();

// An Argon2id hash in libsodium's string form (salt and costs inside); nullopt when the memory
// for it cannot be had.
std::optional<QByteArray> hashPassword(const QByteArray& password);
// Whether the password matches the hash. Takes the same time for a hash of a real user and for
// the stand-in hash used when the name is unknown.
bool checkPassword(const QByteArray& password, const QByteArray& hash);
// A hash of a random password nobody knows, made once: a wrong name costs what a wrong password
// does.
const QByteArray& standInHash();

// 256 random bits as URL-safe base64 (no padding): a session token or a forgery-check token.
QByteArray newToken();
// What the database keeps of a token: the hex SHA-256. A stolen table opens no session.
QByteArray tokenDigest(const QByteArray& token);
// Compares in time that depends only on the length.
bool sameSecret(const QByteArray& a, const QByteArray& b);

// Erases the bytes in place (a password read from the terminal).
void wipe(QByteArray& secret);

} // namespace portal
