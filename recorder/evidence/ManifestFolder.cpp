/*
 * Keeps signed manifests as pairs of files in one folder, named so that a listing sorted by name
 * runs by date and then by entry count. write builds text and signature in memory and puts both on
 * disk; files reads the pairs back, and newest walks that list from its end. The object holds just
 * the folder's path, so each call sees the disk as it is then.
 */
#include "recorder/evidence/ManifestFolder.h"

#include "recorder/evidence/Minisign.h"
#include "recorder/evidence/StationKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace evidence {

namespace {

bool writeWhole(const QString& path, const QByteArray& bytes, QString& problem)
{
    // QSaveFile writes to a temporary file and renames it at commit, so a failed write leaves no
    // half file under the real name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        problem = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ManifestFolder::ManifestFolder(QString evidenceFolder)
    : m_folder(std::move(evidenceFolder) + QStringLiteral("/manifests"))
{
}

std::optional<ManifestFolder::Signed> ManifestFolder::write(
    const Manifest& manifest, const StationKey& key, QString& problem) const
{
    if (!QDir().mkpath(m_folder)) {
        problem = QStringLiteral("cannot make the folder %1").arg(m_folder);
        return std::nullopt;
    }
    // 2026-05-01T12:00:00Z with 42 entries becomes manifest-20260501T120000Z-00000042.txt; a
    // second one with the same date and count ends in -2.txt. The zeros keep counts of different
    // lengths in number order.
    QString stamp = manifest.date;
    stamp.remove(u'-');
    stamp.remove(u':');
    QString path;
    for (int n = 1; n < 1000; ++n) {
        path = QStringLiteral("%1/manifest-%2-%3%4.txt")
                   .arg(m_folder, stamp, QString::number(manifest.entries).rightJustified(8, u'0'),
                       n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (!QFileInfo::exists(path))
            break;
    }
    const QByteArray text = manifest.text();
    const QByteArray signature = minisign::signatureFile(key, text, manifest.trustedComment(),
        QStringLiteral("signature from the ZEV100RS station key %1").arg(key.keyId()));
    // The signature first: a manifest file is never without its signature.
    if (!writeWhole(path + QStringLiteral(".minisig"), signature, problem))
        return std::nullopt;
    if (!writeWhole(path, text, problem)) {
        QFile::remove(path + QStringLiteral(".minisig"));
        return std::nullopt;
    }
    return Signed { path, manifest };
}

QList<ManifestFolder::File> ManifestFolder::files() const
{
    QList<File> found;
    const QDir dir(m_folder);
    for (const QString& name : dir.entryList({ QStringLiteral("manifest-*.txt") }, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        found.append(File { path, readAll(path), readAll(path + QStringLiteral(".minisig")) });
    }
    return found;
}

std::optional<Manifest> ManifestFolder::newest() const
{
    const QList<File> all = files();
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        // A file that does not parse is passed over for the one before it.
        if (const std::optional<Manifest> m = Manifest::parse(all[i].text))
            return m;
    }
    return std::nullopt;
}

} // namespace evidence
