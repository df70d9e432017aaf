/*
 * Digests a file by handing the open device to Qt's hash object, which reads it through.
 */
#include "recorder/evidence/FileDigest.h"

#include <QCryptographicHash>
#include <QFile>

namespace evidence {

std::optional<QString> fileSha256(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The file's error state is asked too, so a read that broke off gives nullopt, not the digest
    // of a part.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace evidence
