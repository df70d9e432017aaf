/*
 * Compares a station folder's recordings, database rows, chain and signed manifests with one
 * another and lists what does not agree. The chain is walked first, because it yields the two
 * tables the later steps need: the entries of recordings that should still exist, and the hash of
 * each entry by number. Rows and files are then held against the first table, manifests against
 * the second. Findings are collected and the check goes on, so one run can report many; only a
 * missing or unreadable database ends it with a problem instead.
 */
#include "recorder/evidence/EvidenceVerifier.h"

#include "recorder/evidence/ChainEncoding.h"
#include "recorder/evidence/FileDigest.h"
#include "recorder/evidence/ManifestFolder.h"
#include "recorder/evidence/Minisign.h"
#include "recorder/evidence/StationKey.h"
#include "recorder/store/RecordDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace evidence {

namespace {

// A missing or unreadable file gives empty bytes, which the key parser then has to turn down like
// a damaged file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of a row that its "stored" entry holds, named where they differ.
QStringList changedFields(const CRecordData& row, const ChainRecord& e)
{
    QStringList changed;
    if (row.strStartTime != e.strStartTime)
        changed << QStringLiteral("start time");
    if (row.nTimeLength != e.nTimeLength)
        changed << QStringLiteral("length");
    if (row.nChannel != e.nChannel)
        changed << QStringLiteral("channel");
    if (row.strCallerID != e.strCallerID)
        changed << QStringLiteral("caller");
    if (row.strCalleeID != e.strCalleeID)
        changed << QStringLiteral("dialled number");
    if (row.strDTMF != e.strDTMF)
        changed << QStringLiteral("digits");
    if (row.strPauses != e.strPauses)
        changed << QStringLiteral("pauses");
    if (row.strSha256 != e.strSha256)
        changed << QStringLiteral("digest");
    return changed;
}

// One check of one folder. The steps share the members below and use up m_live as they go, so an
// object serves for a single run.
class FolderCheck {
public:
    explicit FolderCheck(const QString& folder)
        : m_folder(folder)
    {
    }

    VerifyReport run()
    {
        const QString databasePath = m_folder + QStringLiteral("/DOraData.fdb");
        if (!QFileInfo(databasePath).isFile()) {
            m_report.problem = QStringLiteral("no station database in %1").arg(m_folder);
            return m_report;
        }
        if (!m_database.OpenForReading(databasePath)) {
            m_report.problem = QStringLiteral("cannot read the station database %1").arg(databasePath);
            return m_report;
        }
        // Without a chain there is nothing to hold rows, files or manifests against, so the
        // remaining steps are left out and this one difference stands for them.
        if (!m_database.HasEvidence()) {
            differ(QStringLiteral("the database has no evidence chain (made before the station kept one)"));
            return m_report;
        }
        checkChain();
        checkRows();
        checkManifests();
        return m_report;
    }

private:
    void differ(const QString& line) { m_report.differences << line; }

    void checkChain()
    {
        // On failure m_live and m_hashes stay empty; the later steps still run and work with empty
        // tables.
        if (!m_database.ReadChain(0, 0, m_chain)) {
            differ(QStringLiteral("the chain cannot be read"));
            return;
        }
        m_report.entries = int(m_chain.size());
        QString previous = zeroHash();
        int expected = 1;
        for (const ChainRecord& e : std::as_const(m_chain)) {
            // If entry 5 comes after entry 2, expected is 3 and entries 3 to 4 are reported
            // missing. The link check is skipped then, since across a gap the previous hash cannot
            // match anyway.
            if (e.nSeq != expected) {
                differ(e.nSeq == expected + 1
                        ? QStringLiteral("missing chain entry %1").arg(expected)
                        : QStringLiteral("missing chain entries %1 to %2").arg(expected).arg(e.nSeq - 1));
            } else if (e.strPrev != previous) {
                differ(
                    QStringLiteral("altered chain entry %1: it does not follow entry %2").arg(e.nSeq).arg(e.nSeq - 1));
            }
            // Recomputes the hash from the entry's own fields, apart from the link check: this one
            // finds a changed field, the other a break between two entries.
            if (entryHash(e) != e.strHash)
                differ(QStringLiteral("altered chain entry %1 (%2 of recording %3)")
                           .arg(e.nSeq)
                           .arg(e.strKind)
                           .arg(e.nID));
            // Goes on from the stored hash and number, not the recomputed ones, so one altered
            // entry or one gap is not reported again for each entry after it.
            previous = e.strHash;
            expected = e.nSeq + 1;
            m_hashes.insert(e.nSeq, e.strHash);
            if (e.strKind == kStored) {
                // A later "stored" entry for the same recording replaces the earlier one, so rows
                // are compared with the latest.
                m_live.insert(e.nID, e);
            } else if (e.strKind == kDeleted) {
                m_live.remove(e.nID);
                // A deletion with a reason is an ordinary event and only takes the recording off
                // the list; an empty reason marks one made outside the station.
                if (e.strReason.isEmpty())
                    differ(QStringLiteral("recording %1 was deleted outside the station (chain entry %2)")
                               .arg(e.nID)
                               .arg(e.nSeq));
            }
        }
        // Noted by the database and not entered yet (the station stopped before it could).
        QList<PendingEvidence> pending;
        m_database.ReadPendingEvidence(pending);
        for (const PendingEvidence& p : std::as_const(pending)) {
            if (p.entry.strKind != kDeleted)
                continue;
            // Without this a recording whose deletion is still waiting to be entered would be
            // reported as a missing row.
            m_live.remove(p.entry.nID);
            if (p.entry.strReason.isEmpty())
                differ(QStringLiteral("recording %1 was deleted outside the station").arg(p.entry.nID));
        }
    }

    void checkRows()
    {
        QList<CRecordData> rows;
        if (!m_database.GetAllRecords(rows)) {
            differ(QStringLiteral("the recordings cannot be read"));
            return;
        }
        m_report.recordings = int(rows.size());
        for (const CRecordData& row : std::as_const(rows)) {
            if (row.strFile.isEmpty() || row.strFile == QStringLiteral("tmp"))
                continue; // no final file yet
            const QString path = m_database.FullFilePath(row.strFile);
            const auto entry = m_live.constFind(row.nID);
            if (entry == m_live.constEnd()) {
                // With no entry there is no digest to compare, so only the file's existence is
                // checked.
                differ(QStringLiteral("recording %1 is not in the chain (%2)").arg(row.nID).arg(row.strFile));
                if (!QFileInfo::exists(path))
                    differ(QStringLiteral("missing file: recording %1 (%2)").arg(row.nID).arg(row.strFile));
                continue;
            }
            // Copied, because the erase on the next line ends the life of the entry the iterator
            // points to.
            const ChainRecord e = entry.value();
            // Taken off once its row is found; what remains after the loop are entries without a
            // row.
            m_live.erase(entry);
            // The row is compared field by field, its digest included, and the file is hashed
            // separately below. Either can differ alone: an edited caller changes only the row, an
            // edited recording only the file.
            const QStringList changed = changedFields(row, e);
            if (!changed.isEmpty())
                differ(QStringLiteral("changed row: recording %1 differs from chain entry %2 in its %3")
                           .arg(row.nID)
                           .arg(e.nSeq)
                           .arg(changed.join(QStringLiteral(", "))));
            if (!QFileInfo::exists(path)) {
                differ(QStringLiteral("missing file: recording %1 (%2)").arg(row.nID).arg(row.strFile));
                continue;
            }
            QString error;
            // Reads the whole file, which makes this the slow part of the check for a large
            // folder.
            const std::optional<QString> digest = fileSha256(path, &error);
            if (!digest)
                differ(QStringLiteral("unreadable file: recording %1 (%2): %3").arg(row.nID).arg(row.strFile, error));
            else if (*digest != e.strSha256)
                differ(QStringLiteral("changed file: recording %1 (%2)").arg(row.nID).arg(row.strFile));
        }
        for (const ChainRecord& e : std::as_const(m_live))
            differ(QStringLiteral("missing row: recording %1 is in the chain (entry %2) but not in the database")
                       .arg(e.nID)
                       .arg(e.nSeq));
    }

    void checkManifests()
    {
        const QString evidence = m_folder + QStringLiteral("/evidence");
        const ManifestFolder folder(evidence);
        const QList<ManifestFolder::File> files = folder.files();
        m_report.manifests = int(files.size());
        const QString keyPath = evidence + u'/' + StationKey::publicFileName();
        QString problem;
        const std::optional<minisign::PublicKey> key = minisign::parsePublicKeyFile(readAll(keyPath), problem);
        // A folder with neither manifests nor chain entries has nothing that needed a key, so its
        // absence is no difference there.
        if (!key) {
            if (!files.isEmpty() || !m_chain.isEmpty())
                differ(QStringLiteral("the station's public key %1 is missing or damaged: no signature can be checked")
                           .arg(keyPath));
            return;
        }
        // The chain is identified by the stored hash of its first entry; a manifest naming another
        // value was signed for a different chain.
        QString chainId = m_chain.isEmpty() ? QString() : m_chain.first().strHash;
        for (const ManifestFolder::File& file : files) {
            const QString name = QFileInfo(file.path).fileName();
            if (file.signature.isEmpty()) {
                differ(QStringLiteral("bad signature: manifest %1 has no signature file").arg(name));
                continue;
            }
            QString comment;
            // The signature is checked before the text is parsed, so the fields compared below
            // come from text the station's key has signed.
            if (!minisign::verify(*key, file.text, file.signature, comment, problem)) {
                differ(QStringLiteral("bad signature: manifest %1: %2").arg(name, problem));
                continue;
            }
            const std::optional<Manifest> m = Manifest::parse(file.text);
            if (!m) {
                differ(QStringLiteral("manifest %1 cannot be read").arg(name));
                continue;
            }
            if (m->chain != chainId) {
                differ(QStringLiteral("manifest %1 names another chain (the chain's first entry was altered or "
                                      "replaced)")
                           .arg(name));
                continue;
            }
            // A manifest fixes the chain as it stood: with 40 entries signed, entry 40 must still
            // carry the signed head. Entries added since do not matter. If number 40 is gone, the
            // chain has lost entries, even when those left link up without a gap.
            const auto at = m_hashes.constFind(m->entries);
            if (at == m_hashes.constEnd())
                differ(QStringLiteral("missing chain entry %1: manifest %2 signed a chain of %1 entries")
                           .arg(m->entries)
                           .arg(name));
            else if (at.value() != m->head)
                differ(QStringLiteral("altered chain: entry %1 differs from what manifest %2 signed")
                           .arg(m->entries)
                           .arg(name));
        }
    }

    const QString m_folder;
    CRecordDatabase m_database;
    VerifyReport m_report;
    QList<ChainRecord> m_chain;
    QHash<int, QString> m_hashes; // entry number -> hash
    QHash<int, ChainRecord> m_live; // recording -> its "stored" entry, while not deleted
};

} // namespace

VerifyReport verifyDataFolder(const QString& folder)
{
    // A new object for each call, so no findings or tables carry over from an earlier check.
    return FolderCheck(folder).run();
}

} // namespace evidence
