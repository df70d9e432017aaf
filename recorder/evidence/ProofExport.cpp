/*
 * Copies recordings to a folder and adds what lets someone check them there with stock tools. The
 * order matters: first the copies, then their chain entries, then the digest list, which includes
 * the chain file's digest, then the signature over that list, the public key, the manifests and
 * the README. The recordings' digests come from the chain, not from the copies. Trouble with one
 * recording is noted and the rest go on, while a failed write of a proof file ends the export and
 * leaves the earlier files in place.
 */
#include "recorder/evidence/ProofExport.h"

#include "recorder/evidence/ChainEncoding.h"
#include "recorder/evidence/FileDigest.h"
#include "recorder/evidence/ManifestFolder.h"
#include "recorder/evidence/Minisign.h"
#include "recorder/evidence/StationKey.h"
#include "recorder/store/RecordDatabase.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace evidence {

namespace {

const QString kSums = QStringLiteral("SHA256SUMS");
const QString kChain = QStringLiteral("chain.tsv");
const QString kReadme = QStringLiteral("README.txt");
const QString kManifests = QStringLiteral("manifests");

// Tabs, line ends and backslashes written as \t, \n, \r and \\ keep one entry on one line.
QString tsvField(QString text)
{
    // Backslash first: done last, it would double the backslashes that the other replacements put
    // in.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

QByteArray chainTsv(const QList<ChainRecord>& entries)
{
    QByteArray out("seq\tkind\ttime\trecord\tstart\tlength\tchannel\tcaller\tdialled\tdigits\tpauses\tsha256\treason\t"
                   "prev\thash\n");
    // The fields stand in the order of the header line's 15 columns; a new one has to be added in
    // both places.
    for (const ChainRecord& e : entries) {
        const QStringList fields { QString::number(e.nSeq), e.strKind, e.strTime, QString::number(e.nID),
            e.strStartTime, QString::number(e.nTimeLength), QString::number(e.nChannel), e.strCallerID, e.strCalleeID,
            e.strDTMF, e.strPauses, e.strSha256, e.strReason, e.strPrev, e.strHash };
        QStringList escaped;
        for (const QString& f : fields)
            escaped << tsvField(f);
        out += escaped.join(u'\t').toUtf8() + '\n';
    }
    return out;
}

QByteArray readme(const StationKey& key, const QString& station, int recordings)
{
    return QStringLiteral("Recordings exported with proof from the ZEV100RS station \"%1\"\n"
                          "\n"
                          "This folder holds %2 recording(s), the call log calllog.csv, and what proves them\n"
                          "unchanged since each call was stored. Check it on any machine with two stock tools,\n"
                          "sha256sum (coreutils) and minisign:\n"
                          "\n"
                          "1. The station signed the list of digests:\n"
                          "       minisign -V -p station.pub -m SHA256SUMS\n"
                          "   must say \"Signature and comment signature verified\".\n"
                          "2. Every file is the one listed (each recording's digest is the one its station\n"
                          "   recorded when the call was stored):\n"
                          "       sha256sum -c SHA256SUMS\n"
                          "   must say OK for every file.\n"
                          "3. The station's daily manifests that cover these calls:\n"
                          "       for f in manifests/*.txt; do minisign -V -p station.pub -m \"$f\"; done\n"
                          "   Each names the chain's head and length; chain.tsv holds these calls' entries.\n"
                          "4. station.pub must be the station's own key: its key id is %3 and its fingerprint\n"
                          "   (SHA-256 of the key) %4. Compare them with what the station shows in About and\n"
                          "   in System settings, or with the central archive's station_keys.\n"
                          "\n"
                          "How each chain entry's hash is made, so another tool can recompute chain.tsv, is\n"
                          "described in the station's documentation (docs/evidence.md).\n")
        .arg(station)
        .arg(recordings)
        .arg(key.keyId(), key.fingerprint())
        .toUtf8();
}

bool writeNew(const QString& path, const QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = file.errorString();
        return false;
    }
    // flush brings out write errors that buffering would hide until close, and a file that failed
    // is removed so that no partial one stays.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        error = file.errorString();
        file.close();
        file.remove();
        return false;
    }
    file.close();
    return true;
}

} // namespace

ProofExportResult exportWithProof(CRecordDatabase& database, const StationKey& key, const QString& station,
    const QList<CRecordData>& records, const QString& folder, const CallLogColumns& columns)
{
    ProofExportResult result;
    const QDir dir(folder);
    // Checked before the first copy is made, so a refused folder is left as it was.
    for (const QString& name :
        { kSums, kSums + QStringLiteral(".minisig"), kChain, kReadme, StationKey::publicFileName(), kManifests }) {
        if (QFileInfo::exists(dir.filePath(name))) {
            result.problems.append({ ExportProblem::Reason::CopyFailed, 0, dir.filePath(name),
                QStringLiteral("The folder already holds an export with proof (%1): choose an empty folder")
                    .arg(name) });
            return result;
        }
    }
    result.files = exportRecordings(records, folder, columns);

    // The copies, in the order of the recordings that were copied.
    QSet<int> notCopied;
    // The copied files are paired with recordings by position, once those with a problem are
    // skipped. With 5, 6 and 7 asked for and a problem for 6, the first file goes to 5 and the
    // second to 7. This rests on exportRecordings listing its files in the order of records.
    for (const ExportProblem& p : std::as_const(result.files.problems))
        notCopied.insert(p.nID);
    QList<std::pair<CRecordData, QString>> copies;
    qsizetype next = 0;
    for (const CRecordData& r : records) {
        if (notCopied.contains(r.nID) || next >= result.files.copiedFiles.size())
            continue;
        copies.append({ r, result.files.copiedFiles[next++] });
    }

    QList<ChainRecord> chain;
    if (!database.ReadChain(0, 0, chain)) {
        result.problems.append({ ExportProblem::Reason::CopyFailed, 0, QString(),
            QStringLiteral("The station's chain cannot be read: nothing proves the recordings") });
        return result;
    }
    QHash<int, ChainRecord> stored;
    for (const ChainRecord& e : std::as_const(chain)) {
        // insert replaces, so of two such entries for one recording the later in the list counts.
        if (e.strKind == kStored)
            stored.insert(e.nID, e);
    }

    // Lines in the form sha256sum reads: digest, two spaces, bare file name, so the check has to
    // run inside the folder.
    QByteArray sums;
    QSet<int> wanted;
    int firstSeq = 0;
    int proven = 0;
    for (const auto& [record, copy] : std::as_const(copies)) {
        const auto e = stored.constFind(record.nID);
        if (e == stored.constEnd()) {
            result.problems.append({ ExportProblem::Reason::NotFinished, record.nID, copy,
                QStringLiteral("Recording %1 has no chain entry yet: its copy is not in the proof").arg(record.nID) });
            continue;
        }
        // An unreadable copy counts as a difference. Either way the recording is reported, yet
        // still listed and counted in proven.
        const std::optional<QString> digest = fileSha256(copy);
        if (!digest || *digest != e->strSha256)
            result.problems.append({ ExportProblem::Reason::CopyFailed, record.nID, copy,
                QStringLiteral("Recording %1 differs from the digest recorded when it was stored").arg(record.nID) });
        // The recorded digest, whatever the copy holds: the check then shows a changed file.
        sums += e->strSha256.toLatin1() + "  " + QFileInfo(copy).fileName().toUtf8() + '\n';
        wanted.insert(record.nID);
        // 0 stands for none yet; entries 12 and then 9 give 9. After the loop, a value above 0
        // says that at least one recording has an entry.
        firstSeq = firstSeq == 0 ? e->nSeq : std::min(firstSeq, e->nSeq);
        ++proven;
    }
    QList<ChainRecord> entries;
    for (const ChainRecord& e : std::as_const(chain)) {
        // Entries of other kinds for the same recording come along, and entry 1 because the
        // manifests' chain field is its hash. As this is a selection, a row's prev need not be the
        // hash of the row above it.
        if (e.nSeq == 1 || wanted.contains(e.nID))
            entries.append(e);
    }

    // The proof files all go through here: success adds the path to proofFiles, failure adds a
    // problem.
    auto written = [&](const QString& name, const QByteArray& bytes) {
        QString error;
        if (!writeNew(dir.filePath(name), bytes, error)) {
            result.problems.append({ ExportProblem::Reason::CopyFailed, 0, dir.filePath(name),
                QStringLiteral("%1 could not be written: %2").arg(name, error) });
            return false;
        }
        result.proofFiles << dir.filePath(name);
        return true;
    };
    // Kept in memory so that the digest added to sums below is of the same bytes that were
    // written.
    const QByteArray chainText = chainTsv(entries);
    if (!written(kChain, chainText))
        return result;
    if (!result.files.callLogPath.isEmpty()) {
        if (const std::optional<QString> csv = fileSha256(result.files.callLogPath))
            sums += csv->toLatin1() + "  " + QFileInfo(result.files.callLogPath).fileName().toUtf8() + '\n';
    }
    sums += QCryptographicHash::hash(chainText, QCryptographicHash::Sha256).toHex() + "  " + kChain.toUtf8() + '\n';
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    const QString comment
        = QStringLiteral("ZEV100RS export station=%1 date=%2 recordings=%3").arg(station, now).arg(proven);
    // sums must be complete by now, since the signature covers its exact bytes. The || stops at
    // the first failure, so no signature is written without its list.
    if (!written(kSums, sums)
        || !written(kSums + QStringLiteral(".minisig"),
            minisign::signatureFile(
                key, sums, comment, QStringLiteral("signature from the ZEV100RS station key %1").arg(key.keyId())))
        || !written(StationKey::publicFileName(), minisign::publicKeyFile(key.publicKey())))
        return result;

    // The manifests that cover these entries: for each, the first signed after it, and the newest.
    const QList<ManifestFolder::File> manifests
        = ManifestFolder(database.Folder() + QStringLiteral("/evidence")).files();
    QSet<qsizetype> chosen;
    for (const ChainRecord& e : std::as_const(entries)) {
        for (qsizetype i = 0; i < manifests.size(); ++i) {
            const std::optional<Manifest> m = Manifest::parse(manifests[i].text);
            // A manifest with n entries covers numbers 1 to n. With manifests of 10, 42 and 60
            // entries, entry 11 picks the one with 42, entry 1 the one with 10, and entry 61 none.
            // The set keeps one picked twice from being written twice.
            if (m && m->entries >= e.nSeq) {
                chosen.insert(i);
                break;
            }
        }
    }
    // In the same example this adds the one with 60, though no entry picked it.
    if (!manifests.isEmpty() && firstSeq > 0)
        chosen.insert(manifests.size() - 1);
    if (!chosen.isEmpty() && !dir.mkdir(kManifests)) {
        result.problems.append({ ExportProblem::Reason::CopyFailed, 0, dir.filePath(kManifests),
            QStringLiteral("The folder for the manifests could not be made") });
        return result;
    }
    for (qsizetype i : std::as_const(chosen)) {
        const QString name = kManifests + u'/' + QFileInfo(manifests[i].path).fileName();
        if (!written(name, manifests[i].text) || !written(name + QStringLiteral(".minisig"), manifests[i].signature))
            return result;
    }
    // The count is of the recordings in the digest list, not of those asked for. The result can be
    // dropped: a failure is already in problems and no step follows.
    written(kReadme, readme(key, station, proven));
    return result;
}

} // namespace evidence
