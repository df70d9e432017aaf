#pragma once

#include "recorder/evidence/Manifest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace evidence {

class StationKey;

// The signed manifests of a data folder: "evidence/manifests/manifest-<date>-<entries>.txt",
// each with its minisign signature beside it (".txt.minisig"), so that
// `minisign -V -p evidence/station.pub -m <file>` checks one.
// Threads: any one thread at a time per folder.
class ManifestFolder {
public:
    explicit ManifestFolder(QString evidenceFolder);

    struct Signed {
        QString path; // the manifest's file
        Manifest manifest;
    };
    // Writes the manifest and its signature (both whole or neither). nullopt with problem.
    std::optional<Signed> write(const Manifest& manifest, const StationKey& key, QString& problem) const;

    struct File {
        QString path;
        QByteArray text;
        QByteArray signature; // empty when missing
    };
    // Every manifest file, oldest first (by name).
    QList<File> files() const;
    // The newest manifest that reads as one.
    std::optional<Manifest> newest() const;

    QString folder() const { return m_folder; }

private:
    QString m_folder;
};

} // namespace evidence
