// What the worker sends of the station's evidence: its public key, its chain and its signed
// manifests, each only once the archive lacks it.
#include "recorder/archive/ArchiveWorker.h"

#include "recorder/archive/ArchiveClient.h"
#include "recorder/common/EventLog.h"
#include "recorder/evidence/ManifestFolder.h"
#include "recorder/evidence/Minisign.h"
#include "recorder/evidence/StationKey.h"
#include "recorder/store/RecordDatabase.h"

#include <QFile>
#include <QFileInfo>

namespace archive {

namespace {

// Entries read and sent per round. sendEvidence checks for a stop between rounds, so a long chain
// need not be held in memory at once or finished before stopping.
constexpr int kChainChunk = 500;

} // namespace

// Forgets what the archive was known to hold, so that the next sendEvidence offers the key again
// and asks afresh for the chain's head and the manifest names.
void ArchiveWorker::evidenceConnectionOpened()
{
    m_keySent = false;
    // -1 means "not asked yet"; sendEvidence replaces it with the head the archive names.
    m_chainSent = -1;
    m_manifestsSent.clear();
    m_manifestsKnown = false;
}

ArchiveWorker::Pass ArchiveWorker::sendEvidence(ArchiveClient& client)
{
    QString chain;
    // A file without the chain (older, read-only) has nothing to send.
    if (!m_database.HasEvidence() || !m_database.ChainId(chain) || chain.isEmpty())
        return Pass::Done;
    // Sorts out a failed call. A stop comes first, so a call cut short by it counts neither as a
    // lost connection nor as a refusal. A refusal is logged once: the entry -1 in m_reported
    // stands for key, chain and manifests together, so after a refused key a refused chain stays
    // out of the log while the entry is there.
    const auto failed = [&](const char* what) {
        if (stopping())
            return Pass::Stopped;
        if (client.lastError().unreachable) {
            lost(client);
        } else if (!m_reported.contains(-1)) {
            m_reported.insert(-1);
            WriteLog(
                "[Archive] the archive refused the station's %s: %s", what, qUtf8Printable(client.lastError().text));
        }
        return Pass::Failed;
    };
    const QString evidenceFolder = m_database.Folder() + QStringLiteral("/evidence");

    if (!m_keySent) {
        QFile file(evidenceFolder + u'/' + evidence::StationKey::publicFileName());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            QString problem;
            if (const auto key = evidence::minisign::parsePublicKeyFile(text, problem)) {
                if (!client.addStationKey(
                        m_settings.station, evidence::minisign::keyIdText(key->keyId), QString::fromLatin1(text)))
                    return failed("public key");
            }
        }
        // Set as well when the file cannot be opened or parsed: the chain and the manifests still
        // go, and the file is tried again after evidenceConnectionOpened.
        m_keySent = true;
    }

    if (m_chainSent < 0) {
        const std::optional<int> head = client.chainHead(m_settings.station, chain);
        if (!head)
            return failed("chain");
        m_chainSent = *head;
    }
    for (;;) {
        if (stopping())
            return Pass::Stopped;
        QList<ChainRecord> entries;
        if (!m_database.ReadChain(m_chainSent, kChainChunk, entries))
            return Pass::Failed;
        if (entries.isEmpty())
            break;
        if (!client.addChainEntries(m_settings.station, chain, entries))
            return failed("chain");
        // Moves on only once the archive has taken the round, so after a failure the next pass
        // reads from the same place.
        m_chainSent = entries.last().nSeq;
    }

    if (!m_manifestsKnown) {
        const std::optional<QSet<QString>> names = client.manifestNames(m_settings.station);
        if (!names)
            return failed("manifests");
        m_manifestsSent = *names;
        m_manifestsKnown = true;
    }
    for (const evidence::ManifestFolder::File& file : evidence::ManifestFolder(evidenceFolder).files()) {
        const QString name = QFileInfo(file.path).fileName();
        const std::optional<evidence::Manifest> manifest = evidence::Manifest::parse(file.text);
        // A manifest without a signature is passed over but not remembered, so a later pass sends
        // it once the signature is there.
        if (m_manifestsSent.contains(name) || !manifest || file.signature.isEmpty())
            continue;
        if (stopping())
            return Pass::Stopped;
        const ArchiveClient::SignedManifest sent { name, manifest->chain, manifest->entries, manifest->head,
            QString::fromUtf8(file.text), QString::fromLatin1(file.signature) };
        if (!client.addManifest(m_settings.station, sent))
            return failed("manifests");
        m_manifestsSent.insert(name);
    }
    return Pass::Done;
}

} // namespace archive
