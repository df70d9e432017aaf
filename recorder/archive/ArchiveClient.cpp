#include "recorder/archive/ArchiveClient.h"

#include "recorder/archive/CallSearch.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace archive {

namespace {

// The columns a recording's details occupy, in the order the statements below bind them.
void bindDetails(PgValues& values, const ArchivedRecording& r)
{
    values.push_back(PgValue::number(r.lengthSeconds));
    values.push_back(PgValue::text(r.channelName));
    values.push_back(PgValue::text(r.callerId));
    values.push_back(PgValue::text(r.calleeId));
    values.push_back(PgValue::text(r.digits));
    values.push_back(PgValue::boolean(r.mark));
    values.push_back(PgValue::text(r.memo));
}

// NULL while the station has no digest: the archive then keeps the one it has.
void bindDigest(PgValues& values, const ArchivedRecording& r)
{
    values.push_back(r.sha256.isEmpty() ? PgValue::none() : PgValue::text(r.sha256));
}

void bindKey(PgValues& values, const RecordingKey& key)
{
    values.push_back(PgValue::text(key.station));
    values.push_back(PgValue::number(key.recordId));
    values.push_back(PgValue::number(key.startTime));
}

// "$a::type, $b::type, ..." for one row, numbering on from next. Times travel as seconds since
// 1970: no time zone or date style on the way.
QByteArray placeholders(int& next, std::initializer_list<const char*> types)
{
    QByteArray row;
    for (const char* type : types) {
        if (!row.isEmpty())
            row += ", ";
        const QByteArray p = '$' + QByteArray::number(next++);
        row += qstrcmp(type, "timestamptz") == 0 ? "to_timestamp(" + p + "::bigint)" : p + "::" + type;
    }
    return row;
}

std::int64_t monthOf(std::int64_t seconds)
{
    const QDate day = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date();
    return QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

// What the archive's own check answers for audio that does not match its digest.
constexpr const char* kDigestMismatchState = "ZE256";

// The prepared single upsert of a sending connection.
constexpr const char* kUpsertOne = "archive_upsert";

// Reading the audio a slice at a time keeps a long WAV's memory small on both sides.
constexpr std::int64_t kSliceBytes = 1 << 20;

} // namespace

ArchiveClient::ArchiveClient() = default;

ArchiveClient::~ArchiveClient() = default;

bool ArchiveClient::fail(const QString& context)
{
    const PgError& e = m_db.lastError();
    m_error = ArchiveError { context + QStringLiteral(": ") + e.text, e.connectionLost || !m_db.isOpen() };
    m_error.digestMismatch = e.sqlState == kDigestMismatchState;
    return false;
}

bool ArchiveClient::open(const QString& connection, Purpose purpose)
{
    m_months.clear();
    m_schema = {};
    const bool search = purpose == Purpose::Search;
    if (!m_db.open(connection, search ? "prefer-standby" : "read-write"))
        return fail(QStringLiteral("cannot connect to the archive"));
    QString problem;
    // A standby cannot change the schema; searching needs only the table.
    const std::optional<SchemaState> schema = search ? readSchema(m_db, problem) : ensureSchema(m_db, problem);
    if (!schema) {
        const bool lost = m_db.lastError().connectionLost || !m_db.isOpen();
        m_db.close();
        // A schema the role may not create is no passing trouble, but it is fixed on the server
        // without the station: trying again later is still right.
        m_error = ArchiveError { problem, lost };
        return false;
    }
    // Bound values stay parameters in the plan: planned with each value, a statement would copy
    // every recording's audio into its plan, more work for the server than storing it. The
    // pipelined upsert is prepared once: one recording per statement keeps the server's
    // buffers for a message small, and none is parsed again.
    if (!search
        && (!m_db.run("SET plan_cache_mode = force_generic_plan")
            || !m_db.prepare(kUpsertOne, upsertSql(1).constData()))) {
        fail(QStringLiteral("cannot prepare the connection"));
        m_db.close();
        return false;
    }
    m_schema = *schema;
    m_error = {};
    return true;
}

void ArchiveClient::close()
{
    m_db.close();
}

bool ArchiveClient::addMonths(const QList<Upload>& uploads)
{
    for (const Upload& u : uploads) {
        const std::int64_t month = monthOf(u.recording.key.startTime);
        if (m_months.contains(month))
            continue;
        // Its own statement, outside any batch: the partition is there for every station at once.
        if (!m_db.run("SELECT archive_add_month(to_timestamp($1::bigint))", { PgValue::number(month) }))
            return fail(QStringLiteral("cannot add the archive's month"));
        m_months.insert(month);
    }
    return true;
}

QByteArray ArchiveClient::upsertSql(qsizetype rows)
{
    QByteArray sql = "INSERT INTO recordings AS r (station, record_id, start_time, length_seconds, channel_name, "
                     "caller_id, callee_id, digits, mark, memo, format, audio, caller_name, sha256, hold, pauses) "
                     "VALUES ";
    int next = 1;
    for (qsizetype row = 0; row < rows; ++row) {
        if (row > 0)
            sql += ", ";
        sql += '('
            + placeholders(next,
                { "text", "bigint", "timestamptz", "integer", "text", "text", "text", "text", "boolean", "text", "text",
                    "bytea", "text", "text", "boolean", "text" })
            + ')';
    }
    sql += " ON CONFLICT (station, record_id, start_time) DO UPDATE SET length_seconds = EXCLUDED.length_seconds, "
           "channel_name = EXCLUDED.channel_name, caller_id = EXCLUDED.caller_id, callee_id = EXCLUDED.callee_id, "
           "digits = EXCLUDED.digits, mark = EXCLUDED.mark, memo = EXCLUDED.memo, format = EXCLUDED.format, "
           "audio = EXCLUDED.audio, archived_at = now(), times_sent = r.times_sent + 1, "
           // The hold is left as it is: a supervisor may have set it; the station's own hold
           // and release travel as chain entries.
           "caller_name = EXCLUDED.caller_name, sha256 = coalesce(EXCLUDED.sha256, r.sha256), "
           "pauses = EXCLUDED.pauses "
           "RETURNING r.times_sent = 1";
    return sql;
}

void ArchiveClient::bindUpload(PgValues& values, const Upload& upload)
{
    bindKey(values, upload.recording.key);
    bindDetails(values, upload.recording);
    values.push_back(PgValue::text(upload.recording.format));
    values.push_back(PgValue::blob(upload.audio));
    values.push_back(PgValue::text(upload.recording.callerName));
    bindDigest(values, upload.recording);
    values.push_back(PgValue::boolean(upload.recording.hold));
    values.push_back(PgValue::text(upload.recording.pauses));
}

namespace {

int insertedRows(const PgResult& result)
{
    int inserted = 0;
    for (int row = 0; row < result.rows(); ++row)
        inserted += result.boolean(row, 0) ? 1 : 0;
    return inserted;
}

} // namespace

bool ArchiveClient::upsert(const QList<Upload>& uploads, int* inserted)
{
    if (inserted)
        *inserted = 0;
    if (uploads.isEmpty())
        return true;
    if (!addMonths(uploads))
        return false;
    PgValues values;
    values.reserve(std::size_t(uploads.size()) * 16);
    for (const Upload& u : uploads)
        bindUpload(values, u);
    const QByteArray sql = upsertSql(uploads.size());
    std::optional<PgResult> result = m_db.exec(sql.constData(), values);
    if (!result && m_db.lastError().sqlState == "23514" && m_db.isOpen()) {
        // No partition for a row: someone detached a month this client thought was there.
        m_months.clear();
        if (!addMonths(uploads))
            return false;
        result = m_db.exec(sql.constData(), values);
    }
    if (!result)
        return fail(QStringLiteral("cannot archive the recordings"));
    if (inserted)
        *inserted = insertedRows(*result);
    return true;
}

bool ArchiveClient::beginQueue()
{
    return m_db.beginPipeline() || fail(QStringLiteral("cannot archive the recordings"));
}

bool ArchiveClient::queueUpsert(const Upload& upload)
{
    PgValues values;
    values.reserve(16);
    bindUpload(values, upload);
    return m_db.queue(kUpsertOne, values) || fail(QStringLiteral("cannot archive the recordings"));
}

bool ArchiveClient::commitQueued()
{
    return m_db.commit() || fail(QStringLiteral("cannot archive the recordings"));
}

bool ArchiveClient::nextCommit()
{
    return m_db.nextCommit() || fail(QStringLiteral("cannot archive the recordings"));
}

std::optional<int> ArchiveClient::nextUpsert()
{
    const std::optional<PgResult> result = m_db.next();
    if (!result) {
        fail(QStringLiteral("cannot archive the recordings"));
        return std::nullopt;
    }
    return insertedRows(*result);
}

bool ArchiveClient::endQueue()
{
    return m_db.endPipeline() || fail(QStringLiteral("cannot archive the recordings"));
}

bool ArchiveClient::updateDetails(const QList<ArchivedRecording>& recordings, int* updated)
{
    if (updated)
        *updated = 0;
    if (recordings.isEmpty())
        return true;
    QByteArray sql = "UPDATE recordings AS r SET length_seconds = v.length_seconds, channel_name = v.channel_name, "
                     "caller_id = v.caller_id, callee_id = v.callee_id, digits = v.digits, mark = v.mark, "
                     "memo = v.memo, caller_name = v.caller_name, pauses = v.pauses, "
                     "sha256 = coalesce(v.sha256, r.sha256) FROM (VALUES ";
    PgValues values;
    values.reserve(std::size_t(recordings.size()) * 10);
    int next = 1;
    for (const ArchivedRecording& r : recordings) {
        if (next > 1)
            sql += ", ";
        sql += '('
            + placeholders(next,
                { "text", "bigint", "timestamptz", "integer", "text", "text", "text", "text", "boolean", "text", "text",
                    "text", "text" })
            + ')';
        bindKey(values, r.key);
        bindDetails(values, r);
        values.push_back(PgValue::text(r.callerName));
        values.push_back(PgValue::text(r.pauses));
        bindDigest(values, r);
    }
    sql += ") AS v (station, record_id, start_time, length_seconds, channel_name, caller_id, callee_id, digits, "
           "mark, memo, caller_name, pauses, sha256) WHERE r.station = v.station AND r.record_id = v.record_id AND "
           "r.start_time = v.start_time";
    const std::optional<PgResult> result = m_db.exec(sql.constData(), values);
    if (!result)
        return fail(QStringLiteral("cannot update the archived recordings"));
    if (updated)
        *updated = int(result->affected());
    return true;
}

std::optional<QList<ArchivedRecording>> ArchiveClient::search(const SearchCriteria& criteria)
{
    // The portal's search and this one are the same statement.
    CallQuery query;
    query.from = criteria.from;
    query.to = criteria.to;
    if (!criteria.station.isEmpty())
        query.stations = QStringList { criteria.station };
    if (criteria.markedOnly)
        query.mark = true;
    if (criteria.heldOnly)
        query.hold = true;
    query.memo = criteria.memo;
    query.number = criteria.number;
    query.numberFindsName = true;
    query.limit = criteria.limit;
    const std::optional<QList<CallRow>> rows = searchCalls(m_db, query);
    if (!rows) {
        fail(QStringLiteral("cannot search the archive"));
        return std::nullopt;
    }
    QList<ArchivedRecording> found;
    found.reserve(rows->size());
    for (const CallRow& row : *rows) {
        // What the archive keeps beside the station's row goes with it to the lists.
        ArchivedRecording recording = row.recording;
        recording.callerName = row.callerName;
        recording.hold = row.hold;
        recording.pauses = row.pauses;
        recording.sha256 = row.sha256;
        found.append(recording);
    }
    return found;
}

std::unique_ptr<QTemporaryFile> ArchiveClient::fetchAudio(const RecordingKey& key)
{
    PgValues where;
    bindKey(where, key);
    constexpr const char* kWhere = " FROM recordings WHERE station = $1::text AND record_id = $2::bigint AND "
                                   "start_time = to_timestamp($3::bigint)";
    // One snapshot for every slice: a copy replaced meanwhile is not read half old, half new.
    if (!m_db.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
        fail(QStringLiteral("cannot read the archive"));
        return nullptr;
    }
    auto abandon = [&](const QString& context) -> std::unique_ptr<QTemporaryFile> {
        if (!context.isEmpty())
            fail(context);
        const ArchiveError kept = m_error;
        if (m_db.isOpen())
            m_db.run("ROLLBACK");
        m_error = kept;
        return nullptr;
    };
    const std::optional<PgResult> head
        = m_db.exec((QByteArray("SELECT format, octet_length(audio)") + kWhere).constData(), where);
    if (!head)
        return abandon(QStringLiteral("cannot read the archive"));
    if (head->rows() == 0) {
        m_error = ArchiveError { QStringLiteral("the recording is not in the archive"), false };
        return abandon({});
    }
    // The format names the file's extension: only a plain word may.
    QString suffix = head->text(0, 0).toLower();
    if (!QRegularExpression(QStringLiteral("^[a-z0-9]{1,8}$")).match(suffix).hasMatch())
        suffix = QStringLiteral("audio");
    const std::int64_t size = head->number(0, 1);
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/archive-XXXXXX.") + suffix);
    if (!file->open()) {
        m_error = ArchiveError { QStringLiteral("cannot make a temporary file: %1").arg(file->errorString()), false };
        return abandon({});
    }
    const QByteArray slice = QByteArray("SELECT substring(audio FROM $4::integer FOR $5::integer)") + kWhere;
    for (std::int64_t offset = 0; offset < size; offset += kSliceBytes) {
        PgValues values = where;
        values.push_back(PgValue::number(offset + 1));
        values.push_back(PgValue::number(kSliceBytes));
        const std::optional<PgResult> part = m_db.exec(slice.constData(), values, true);
        if (!part)
            return abandon(QStringLiteral("cannot read the recording's audio"));
        if (part->rows() != 1) {
            m_error = ArchiveError { QStringLiteral("the recording left the archive while it was read"), false };
            return abandon({});
        }
        const QByteArray bytes = part->bytes(0, 0);
        if (bytes.isEmpty() || file->write(bytes) != bytes.size()) {
            m_error = ArchiveError {
                QStringLiteral("cannot write the temporary file %1: %2").arg(file->fileName(), file->errorString()),
                false
            };
            return abandon({});
        }
    }
    if (!file->flush()) {
        m_error = ArchiveError {
            QStringLiteral("cannot write the temporary file %1: %2").arg(file->fileName(), file->errorString()), false
        };
        return abandon({});
    }
    file->close();
    m_db.run("COMMIT");
    m_error = {};
    return file;
}

} // namespace archive
