/*
 * Judges whether a call's stored audio and archive row still agree with the station's hash-linked,
 * signed records. verifyCall gathers the facts from the database: the audio's digest, the call's
 * chain entry, the first manifest covering it, the entries between and the station's keys.
 * checkChain then judges those facts without touching the database, and the first check that fails
 * settles the verdict. Its order matters: links between entries, then the row, then the signature,
 * and last the manifest's content.
 */
#include "portal/Verification.h"

#include "recorder/archive/PgConnection.h"
#include "recorder/evidence/ChainEncoding.h"
#include "recorder/evidence/Manifest.h"
#include "recorder/evidence/Minisign.h"

#include <QStringList>

namespace portal {

namespace {

using archive::PgValue;

void verdictOf(Verification& v, const char* chain, const QString& detail)
{
    v.chain = QLatin1String(chain);
    v.chainDetail = detail;
}

// The fields a "stored" entry holds that the archive's row holds too, where they differ.
QStringList differences(const archive::CallRow& row, const ChainRecord& e)
{
    const archive::ArchivedRecording& r = row.recording;
    QStringList fields;
    if (r.lengthSeconds != e.nTimeLength)
        fields.append(QStringLiteral("length"));
    if (r.callerId != e.strCallerID)
        fields.append(QStringLiteral("caller ID"));
    if (r.calleeId != e.strCalleeID)
        fields.append(QStringLiteral("dialled number"));
    if (r.digits != e.strDTMF)
        fields.append(QStringLiteral("digits"));
    if (row.pauses != e.strPauses)
        fields.append(QStringLiteral("pauses"));
    // Hex digests may differ in letter case and still be the same value.
    if (row.sha256.compare(e.strSha256, Qt::CaseInsensitive) != 0)
        fields.append(QStringLiteral("digest"));
    return fields;
}

// Reads columns by position, so the numbers here must keep the order of kEntryColumns.
ChainRecord entryOf(const archive::PgResult& r, int row)
{
    ChainRecord e;
    e.nSeq = int(r.number(row, 0));
    e.strKind = r.text(row, 1);
    e.strTime = r.text(row, 2);
    e.nID = int(r.number(row, 3));
    e.strStartTime = r.text(row, 4);
    e.nTimeLength = int(r.number(row, 5));
    e.nChannel = int(r.number(row, 6));
    e.strCallerID = r.text(row, 7);
    e.strCalleeID = r.text(row, 8);
    e.strDTMF = r.text(row, 9);
    e.strPauses = r.text(row, 10);
    e.strSha256 = r.text(row, 11);
    e.strReason = r.text(row, 12);
    e.strPrev = r.text(row, 13);
    e.strHash = r.text(row, 14);
    return e;
}

constexpr const char* kEntryColumns = "seq, kind, entry_time, record_id, start_local, length_seconds, channel, "
                                      "caller_id, callee_id, digits, pauses, sha256, reason, prev_hash, hash";

} // namespace

void checkChain(const archive::CallRow& row, const ChainFacts& facts, Verification& v)
{
    // Also covers the default facts, where callAt is -1 and entries is empty; the code below may
    // then index the call's entry and use back().
    if (facts.callAt < 0 || facts.callAt >= facts.entries.size()) {
        verdictOf(v, "unknown", QStringLiteral("the archive holds no chain entry for this call"));
        return;
    }
    const ChainRecord& call = facts.entries[facts.callAt];
    // Each entry recomputes and follows the one before it; the first one shown starts the chain
    // when it is entry 1.
    for (qsizetype i = 0; i < facts.entries.size(); ++i) {
        const ChainRecord& e = facts.entries[i];
        // Recomputing the hash shows a change within an entry; the next test shows a change
        // between entries.
        if (evidence::entryHash(e) != e.strHash) {
            verdictOf(
                v, "broken", QStringLiteral("chain entry %1 was altered: its fields do not give its hash").arg(e.nSeq));
            return;
        }
        // Both number and hash must link up: if entry 8 is gone, 9 comes after 7 and fails. The
        // first entry in the list has no predecessor here, so its link is tested only when it is
        // number 1.
        if (i > 0 && (e.nSeq != facts.entries[i - 1].nSeq + 1 || e.strPrev != facts.entries[i - 1].strHash)) {
            verdictOf(v, "broken",
                QStringLiteral("chain entry %1 does not follow entry %2 (one was removed or altered)")
                    .arg(e.nSeq)
                    .arg(facts.entries[i - 1].nSeq));
            return;
        }
        // A chain is named by its first entry's hash, so that entry must give the name and point
        // back to the all-zero hash.
        if (e.nSeq == 1 && (e.strPrev != evidence::zeroHash() || e.strHash != facts.chain)) {
            verdictOf(v, "broken", QStringLiteral("the chain's first entry was altered or replaced"));
            return;
        }
    }
    // Compared only once the entry's own hash holds, so that a mismatch is reported as a
    // difference in the row.
    if (const QStringList changed = differences(row, call); !changed.isEmpty()) {
        verdictOf(v, "differs",
            QStringLiteral("the archive's row differs from chain entry %1 in its %2")
                .arg(call.nSeq)
                .arg(changed.join(QStringLiteral(", "))));
        return;
    }
    if (!facts.manifest) {
        verdictOf(v, "unsigned",
            QStringLiteral("chain entry %1 holds the call; no manifest the station signed covers it yet")
                .arg(call.nSeq));
        return;
    }
    const std::optional<evidence::Manifest> m = evidence::Manifest::parse(facts.manifest->text);
    if (!m) {
        verdictOf(v, "broken", QStringLiteral("the manifest that covers the call cannot be read"));
        return;
    }
    v.keyId = m->keyId;
    // The signature first: what an unsigned text says is not read.
    bool signedByStation = false;
    // Stays as the reason if no key in the loop below has the manifest's key id.
    QString problem = QStringLiteral("the archive holds no key of the station with the id %1").arg(m->keyId);
    for (const QByteArray& file : facts.publicKeys) {
        QString unreadable;
        const auto key = evidence::minisign::parsePublicKeyFile(file, unreadable);
        // Keys that cannot be parsed or have another id are passed over; they do not make the
        // verdict "broken" by themselves.
        if (!key || evidence::minisign::keyIdText(key->keyId) != m->keyId)
            continue;
        QString comment;
        signedByStation
            = evidence::minisign::verify(*key, facts.manifest->text, facts.manifest->signature, comment, problem);
        if (signedByStation)
            break;
        // Wraps the reason verify() gave. The loop goes on, as another key file may carry the same
        // id.
        problem = QStringLiteral("bad signature: %1").arg(problem);
    }
    if (!signedByStation) {
        verdictOf(v, "broken", problem);
        return;
    }
    if (m->chain != facts.chain) {
        verdictOf(v, "broken", QStringLiteral("the manifest names another chain"));
        return;
    }
    const ChainRecord& last = facts.entries.back();
    // The signed text must name exactly the last entry fetched, by number and hash. If it says 12
    // but the list ends at 11, entry 12 is reported. As each entry holds the previous hash, a
    // match at the end vouches for the linked ones before it.
    if (m->entries != last.nSeq || m->head != last.strHash) {
        verdictOf(v, "broken",
            QStringLiteral("chain entry %1 differs from what the station signed, or is missing").arg(m->entries));
        return;
    }
    v.chain = QStringLiteral("verified");
    v.chainDetail.clear();
}

std::optional<Verification> verifyCall(archive::PgConnection& db, const archive::CallRow& row)
{
    const archive::RecordingKey& key = row.recording.key;
    Verification v;
    // Without a recorded digest, or without a row for the recording, the digest stays "unknown".
    if (!row.sha256.isEmpty()) {
        const auto r = db.execKept("SELECT encode(sha256(audio), 'hex') FROM recordings WHERE station = $1::text AND "
                                   "record_id = $2::bigint AND start_time = to_timestamp($3::bigint)",
            { PgValue::text(key.station), PgValue::number(key.recordId), PgValue::number(key.startTime) });
        if (!r)
            return std::nullopt;
        if (r->rows() == 1)
            v.digest = r->text(0, 0).compare(row.sha256, Qt::CaseInsensitive) == 0 ? QStringLiteral("matches")
                                                                                   : QStringLiteral("differs");
    }
    // The call's entry: of the chain whose digest is the row's, the newest sent otherwise (a
    // station set up again starts another chain, and its numbers again).
    const auto found = db.execKept("SELECT chain, seq FROM chain_entries WHERE station = $1::text AND record_id = "
                                   "$2::bigint AND kind = 'stored' ORDER BY sha256 = $3::text DESC, received_at DESC, "
                                   "seq DESC LIMIT 1",
        { PgValue::text(key.station), PgValue::number(key.recordId), PgValue::text(row.sha256) });
    if (!found)
        return std::nullopt;
    ChainFacts facts;
    // Empty facts make checkChain give "unknown"; that is an answer, unlike nullopt, which stands
    // for a failed query.
    if (found->rows() == 0) {
        checkChain(row, facts, v);
        return v;
    }
    facts.chain = found->text(0, 0);
    const std::int64_t seq = found->number(0, 1);
    const PgValue station = PgValue::text(key.station);
    const PgValue chain = PgValue::text(facts.chain);
    // The lowest manifest that reaches the entry is chosen, which keeps the range of entries to
    // fetch short.
    const auto manifest = db.execKept("SELECT signed_text, signature, entries FROM manifests WHERE station = $1::text "
                                      "AND chain = $2::text AND entries >= $3::bigint ORDER BY entries LIMIT 1",
        { station, chain, PgValue::number(seq) });
    if (!manifest)
        return std::nullopt;
    // Without a manifest the range ends at the call's own entry.
    std::int64_t until = seq;
    if (manifest->rows() == 1) {
        facts.manifest = ChainFacts::Signed { manifest->bytes(0, 0), manifest->bytes(0, 1) };
        until = manifest->number(0, 2);
    }
    const QByteArray entriesSql = QByteArray("SELECT ") + kEntryColumns
        + " FROM chain_entries WHERE station = $1::text AND chain = $2::text AND seq BETWEEN $3::bigint AND "
          "$4::bigint ORDER BY seq";
    // Starts one entry early so that the call's link to its predecessor can be tested. For entry 7
    // and a manifest up to 12 this reads 6 to 12; for entry 1, max() keeps the start at 1.
    const auto entries = db.execKept(entriesSql.constData(),
        { station, chain, PgValue::number(std::max<std::int64_t>(1, seq - 1)), PgValue::number(until) });
    const auto keys = db.execKept("SELECT public_key FROM station_keys WHERE station = $1::text", { station });
    if (!entries || !keys)
        return std::nullopt;
    for (int i = 0; i < entries->rows(); ++i) {
        facts.entries.append(entryOf(*entries, i));
        // The index depends on whether a predecessor was fetched: usually 1, but 0 for entry 1.
        if (facts.entries.back().nSeq == seq)
            facts.callAt = int(facts.entries.size() - 1);
    }
    for (int i = 0; i < keys->rows(); ++i)
        facts.publicKeys.append(keys->bytes(i, 0));
    checkChain(row, facts, v);
    return v;
}

} // namespace portal
