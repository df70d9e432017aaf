/*
 * Drives libpq through its non-blocking calls: waits for the server go through waitFor, which
 * polls the socket together with an eventfd, so that interrupt or a deadline can end them. A
 * single statement runs as idle, send, collect; execKept first prepares its text and remembers the
 * name for the session. A batch runs as beginPipeline, queue, commit, then one next per queued
 * statement, one nextCommit per commit, and endPipeline, with m_queued and m_commits counting the
 * answers still owed. Failures land in m_error through fail, which also closes a lost connection.
 */
#include "recorder/archive/PgConnection.h"

#include <libpq-fe.h>

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

namespace archive {

namespace {

// The server's notices ("already exists, skipping") are not for the operator.
void ignoreNotice(void*, const char*)
{
}

// Takes null, which libpq returns for an absent error field, and drops the newline its messages
// end with.
QString trimmed(const char* text)
{
    return QString::fromUtf8(text ? text : "").trimmed();
}

// Parsed options of a connection string; null when libpq cannot read it.
struct ParsedOptions {
    PQconninfoOption* options = nullptr;
    explicit ParsedOptions(const QString& connection)
    {
        char* error = nullptr;
        options = PQconninfoParse(connection.toUtf8().constData(), &error);
        // The message may quote the string itself, password and all: never passed on.
        PQfreemem(error);
    }
    // Frees null as well, which is what options holds when the string could not be parsed.
    ~ParsedOptions() { PQconninfoFree(options); }
    ParsedOptions(const ParsedOptions&) = delete;
    ParsedOptions& operator=(const ParsedOptions&) = delete;

    // An option that is unknown and one that is not set both come back empty. The parser fills in
    // no defaults, so a value here was written in the string itself.
    QString value(const char* keyword) const
    {
        for (const PQconninfoOption* o = options; o && o->keyword; ++o)
            if (qstrcmp(o->keyword, keyword) == 0)
                return QString::fromUtf8(o->val ? o->val : "");
        return {};
    }
};

} // namespace

PgValue PgValue::text(const QString& value)
{
    // The server's text holds no NUL; a stray one in a memo would fail the whole batch.
    QString clean = value;
    clean.remove(QChar(u'\0'));
    return PgValue { clean.toUtf8(), false, false };
}

PgValue PgValue::number(std::int64_t value)
{
    return PgValue { QByteArray::number(qlonglong(value)), false, false };
}

PgValue PgValue::boolean(bool value)
{
    return PgValue { value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"), false, false };
}

// Marked binary, so the bytes go out as they are, zeros included, without an escaped text form.
PgValue PgValue::blob(QByteArray value)
{
    return PgValue { std::move(value), true, false };
}

// SQL NULL, which is not the same as an empty text: send passes a null pointer for it.
PgValue PgValue::none()
{
    return PgValue { {}, false, true };
}

// Takes over the result: from here on the destructor frees it.
PgResult::PgResult(pg_result* result)
    : m_result(result)
{
}

PgResult::~PgResult()
{
    PQclear(m_result);
}

// Leaves the other one with null, which the readers below treat as a result without rows.
PgResult::PgResult(PgResult&& other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
{
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

int PgResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

int PgResult::columns() const
{
    return m_result ? PQnfields(m_result) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return !m_result || PQgetisnull(m_result, row, column);
}

QByteArray PgResult::bytes(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

// Points into the result's own memory and copies nothing, so it is valid only while that result
// lives. bytes gives a copy that outlasts it.
QByteArrayView PgResult::view(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QString PgResult::text(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

// Expects the text format: on a result fetched with binaryResult the bytes would be misread as
// digits. NULL gives 0, so ask isNull where the two differ.
std::int64_t PgResult::number(int row, int column) const
{
    if (isNull(row, column))
        return 0;
    return std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10);
}

bool PgResult::boolean(int row, int column) const
{
    // In text format the server writes a boolean as "t" or "f".
    return !isNull(row, column) && PQgetvalue(m_result, row, column)[0] == 't';
}

std::int64_t PgResult::affected() const
{
    return m_result ? std::strtoll(PQcmdTuples(m_result), nullptr, 10) : 0;
}

// Non-blocking, so that clearInterrupt returns at once when nothing was signalled. If the eventfd
// cannot be made, m_wakeFd is -1 and waitFor reports Failed.
PgConnection::PgConnection()
    : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

PgConnection::~PgConnection()
{
    close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// Records the failure and, when the connection is lost, closes it. Closing also drops the queue
// counters and the kept names, so callers need only return.
void PgConnection::fail(QString text, QByteArray sqlState, bool lost)
{
    m_error = PgError { std::move(text), std::move(sqlState), lost };
    if (lost)
        close();
}

void PgConnection::failLink(const QString& what)
{
    // The message belongs to the connection, so it is copied before fail closes that.
    QString detail = m_conn ? trimmed(PQerrorMessage(m_conn)) : QString();
    fail(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail, {}, true);
}

// Waits until the socket is ready, the deadline passes or interrupt was called. An interrupt wins
// over a ready socket, and it is not consumed here: later waits end the same way until
// clearInterrupt.
PgConnection::Wait PgConnection::waitFor(int socket, bool write, std::chrono::steady_clock::time_point deadline)
{
    // Without a socket poll would wait out the deadline for nothing.
    if (m_wakeFd < 0 || socket < 0)
        return Wait::Failed;
    for (;;) {
        // Worked out anew on each turn, so a signal that breaks off the poll does not lengthen the
        // wait.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // While writing it listens for input too: a server blocked on sending its answers would
        // otherwise stop reading, and both sides would stand still.
        std::array<pollfd, 2> fds { pollfd { m_wakeFd, POLLIN, 0 },
            pollfd { socket, short(write ? (POLLIN | POLLOUT) : POLLIN), 0 } };
        // Past the deadline the poll still looks once without waiting, so data already there is
        // taken before a timeout is reported. The cap keeps the milliseconds within an int; a
        // longer wait simply goes round again.
        const int n
            = ::poll(fds.data(), fds.size(), left.count() > 0 ? int(std::min<long long>(left.count(), 1 << 30)) : 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Failed;
        if (fds[0].revents & POLLIN)
            return Wait::Interrupted;
        if (fds[1].revents)
            return Wait::Ready;
        if (left.count() <= 0)
            return Wait::TimedOut;
    }
}

bool PgConnection::open(const QString& connection, const char* sessionAttributes)
{
    close();
    // libpq's words about a string it cannot read may quote it, password and all.
    if (!describeConnection(connection)) {
        fail(QStringLiteral("the connection string cannot be read"), {}, true);
        return false;
    }
    // Named, because the values below point into it until PQconnectStartParams has copied them.
    const QByteArray conninfo = connection.toUtf8();
    // Processed in order, later ones winning: the string may name the program or the server
    // otherwise, but the text the station sends is always UTF-8.
    std::vector<const char*> keywords { "fallback_application_name" };
    std::vector<const char*> values { "ZEV100RS" };
    if (sessionAttributes) {
        keywords.push_back("target_session_attrs");
        values.push_back(sessionAttributes);
    }
    // The last argument, 1, makes libpq read the dbname entry as a whole connection string. The
    // session attribute stands before it, so the string can override that one, while
    // client_encoding stands after it and wins.
    keywords.insert(keywords.end(), { "dbname", "client_encoding", nullptr });
    values.insert(values.end(), { conninfo.constData(), "UTF8", nullptr });
    m_conn = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!m_conn) {
        fail(QStringLiteral("out of memory"), {}, true);
        return false;
    }
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        failLink(QStringLiteral("cannot connect"));
        return false;
    }
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + m_timeouts.connect;
    // libpq asks that the first wait be for writing, before PQconnectPoll has been called at all.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            failLink(QStringLiteral("cannot connect"));
            return false;
        }
        // The socket is asked for on each turn, since libpq may open another one when it goes on
        // to the next address.
        switch (waitFor(PQsocket(m_conn), state == PGRES_POLLING_WRITING, deadline)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            fail(QStringLiteral("the server did not answer within %1 s").arg(m_timeouts.connect.count() / 1000.0), {},
                true);
            return false;
        case Wait::Interrupted:
            fail(QStringLiteral("interrupted"), {}, true);
            return false;
        case Wait::Failed:
            failLink(QStringLiteral("cannot wait for the server"));
            return false;
        }
        state = PQconnectPoll(m_conn);
    }
    // From here on PQflush returns instead of blocking, which the loops around await rely on.
    if (PQsetnonblocking(m_conn, 1) != 0) {
        failLink(QStringLiteral("cannot use the connection"));
        return false;
    }
    m_error = {};
    return true;
}

// Prepared statements live in the server's session, so the kept names go with it: used on the next
// connection they would name nothing. m_error is left alone, so the reason for closing can still
// be read. A second call does no harm.
void PgConnection::close()
{
    m_queued = 0;
    m_commits = 0;
    m_kept.clear();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

bool PgConnection::inTransaction() const
{
    if (!m_conn)
        return false;
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    // A failed transaction counts as well: it stays open until it is rolled back.
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

// Sends one statement, by its prepared name if given, else by its text, and does not wait for the
// answer. The arrays only point into values, which is enough because libpq copies them into its
// buffer before returning.
bool PgConnection::send(const char* prepared, const char* sql, const PgValues& values, bool binaryResult)
{
    const std::size_t n = values.size();
    std::vector<const char*> data(n);
    std::vector<int> lengths(n);
    std::vector<int> formats(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PgValue& v = values[i];
        // The null pointer is what makes a parameter NULL; an empty QByteArray still gives a valid
        // pointer and arrives as an empty text.
        data[i] = v.null ? nullptr : v.bytes.constData();
        lengths[i] = int(v.bytes.size());
        formats[i] = v.binary ? 1 : 0;
    }
    const int sent = prepared ? PQsendQueryPrepared(
                         m_conn, prepared, int(n), data.data(), lengths.data(), formats.data(), binaryResult ? 1 : 0)
                              : PQsendQueryParams(m_conn, sql, int(n), nullptr, data.data(), lengths.data(),
                                  formats.data(), binaryResult ? 1 : 0);
    if (!sent) {
        failLink(QStringLiteral("cannot send to the server"));
        return false;
    }
    return true;
}

// One wait, then whatever has arrived is taken in. The deadline is the caller's own variable,
// moved on here with each sign of life: with a timeout of 30 s, an answer that brings a piece
// every 20 s may take minutes.
bool PgConnection::await(bool write, std::chrono::steady_clock::time_point& deadline)
{
    switch (waitFor(PQsocket(m_conn), write, deadline)) {
    case Wait::Ready:
        // The server may take its time while data moves (a long WAV over a slow line); what it
        // may not do is fall silent for longer than the timeout.
        deadline = std::chrono::steady_clock::now() + m_timeouts.statement;
        if (!PQconsumeInput(m_conn)) {
            failLink(QStringLiteral("lost the server"));
            return false;
        }
        return true;
    case Wait::TimedOut:
        // Mid-statement the protocol cannot be picked up again: the server rolls back what it
        // had when it sees the connection go.
        fail(QStringLiteral("the server was silent for %1 s").arg(m_timeouts.statement.count() / 1000.0), {}, true);
        return false;
    case Wait::Interrupted:
        fail(QStringLiteral("interrupted"), {}, true);
        return false;
    case Wait::Failed:
        failLink(QStringLiteral("cannot wait for the server"));
        return false;
    }
    return false;
}

// Takes over the result: it either goes into the returned PgResult or is freed here. If the
// connection has broken, even a good result is reported as a failure.
std::optional<PgResult> PgConnection::finish(pg_result* kept)
{
    const bool lost = PQstatus(m_conn) != CONNECTION_OK;
    if (!kept) {
        failLink(QStringLiteral("lost the server"));
        return std::nullopt;
    }
    const ExecStatusType status = PQresultStatus(kept);
    if (!lost && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK))
        return PgResult(kept);
    QString text = trimmed(PQresultErrorField(kept, PG_DIAG_MESSAGE_PRIMARY));
    if (text.isEmpty())
        text = trimmed(PQresultErrorMessage(kept));
    if (text.isEmpty())
        text = lost ? QStringLiteral("lost the server") : QString::fromUtf8(PQresStatus(status));
    const char* state = PQresultErrorField(kept, PG_DIAG_SQLSTATE);
    // Copied, like the text above, because both point into the result that is freed next.
    const QByteArray sqlState(state ? state : "");
    PQclear(kept);
    fail(text, sqlState, lost);
    return std::nullopt;
}

// Guards the calls that read their own answer at once: with statements still queued, the next
// answer to arrive would belong to one of those.
bool PgConnection::idle()
{
    if (!m_conn) {
        fail(QStringLiteral("not connected"), {}, true);
        return false;
    }
    if (m_queued > 0 || m_commits > 0 || PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF) {
        fail(QStringLiteral("a statement was made while statements were queued"));
        return false;
    }
    return true;
}

// First pushes the statement out, then reads until libpq returns null. Reading that far matters
// even after an error, since the connection takes no new statement before.
std::optional<PgResult> PgConnection::collect()
{
    auto deadline = std::chrono::steady_clock::now() + m_timeouts.statement;
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed == 0)
            break;
        if (flushed < 0) {
            failLink(QStringLiteral("cannot send to the server"));
            return std::nullopt;
        }
        if (!await(true, deadline))
            return std::nullopt;
    }
    // The first failure tells why; otherwise the last result is the statement's.
    PGresult* kept = nullptr;
    for (;;) {
        // PQgetResult would block while the answer is incomplete, beyond the reach of deadline and
        // interrupt, so the waiting is done here.
        while (PQisBusy(m_conn))
            if (!await(false, deadline)) {
                PQclear(kept);
                return std::nullopt;
            }
        PGresult* r = PQgetResult(m_conn);
        if (!r)
            break;
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(r);
        } else {
            PQclear(kept);
            kept = r;
        }
    }
    return finish(kept);
}

std::optional<PgResult> PgConnection::exec(const char* sql, const PgValues& values, bool binaryResult)
{
    if (!idle() || !send(nullptr, sql, values, binaryResult))
        return std::nullopt;
    return collect();
}

bool PgConnection::prepare(const char* name, const char* sql)
{
    if (!idle())
        return false;
    // No parameter types are given: the server infers them from the text, such as the "::bigint"
    // casts.
    if (!PQsendPrepare(m_conn, name, sql, 0, nullptr)) {
        failLink(QStringLiteral("cannot send to the server"));
        return false;
    }
    return collect().has_value();
}

std::optional<PgResult> PgConnection::execPrepared(const char* name, const PgValues& values)
{
    if (!idle() || !send(name, nullptr, values, false))
        return std::nullopt;
    return collect();
}

// Finds the statement prepared for this text, or prepares it. An empty name with failed false
// means the limit is reached and the text must run unprepared. The caller checks idle first, as
// this sends and collects.
QByteArray PgConnection::keptName(const char* sql, bool& failed)
{
    // Enough for every combination of criteria the searches make; a bound on the server's memory.
    constexpr qsizetype kKeptLimit = 400;
    failed = false;
    const QByteArray text(sql);
    QByteArray name = m_kept.value(text);
    if (!name.isEmpty() || m_kept.size() >= kKeptLimit)
        return name;
    // Names are not removed one by one, only all together in close, so the count gives a free
    // number: kept_1 first, kept_400 last.
    name = "kept_" + QByteArray::number(m_kept.size() + 1);
    if (!PQsendPrepare(m_conn, name.constData(), sql, 0, nullptr)) {
        failLink(QStringLiteral("cannot send to the server"));
        failed = true;
        return {};
    }
    if (!collect()) {
        failed = true;
        return {};
    }
    // Remembered only after the server accepted it, so a text that failed is prepared again next
    // time.
    m_kept.insert(text, name);
    return name;
}

std::optional<PgResult> PgConnection::execKept(const char* sql, const PgValues& values, bool binaryResult)
{
    if (!idle())
        return std::nullopt;
    bool failed = false;
    const QByteArray name = keptName(sql, failed);
    if (failed)
        return std::nullopt;
    if (name.isEmpty())
        return exec(sql, values, binaryResult);
    if (!send(name.constData(), nullptr, values, binaryResult))
        return std::nullopt;
    return collect();
}

std::optional<std::vector<PgResult>> PgConnection::execKeptAll(const std::vector<Statement>& statements)
{
    if (!idle())
        return std::nullopt;
    // Preparing comes before the pipeline, because keptName waits for each answer and collect is
    // not made for pipeline mode. Once all names are known, the statements themselves share one
    // round trip.
    std::vector<QByteArray> names;
    for (const Statement& s : statements) {
        bool failed = false;
        names.push_back(keptName(s.sql.constData(), failed));
        if (failed)
            return std::nullopt;
    }
    if (std::find(names.begin(), names.end(), QByteArray()) != names.end()) {
        // More texts than are kept: one after the other.
        std::vector<PgResult> results;
        for (const Statement& s : statements) {
            auto r = exec(s.sql.constData(), s.values);
            if (!r)
                return std::nullopt;
            results.push_back(std::move(*r));
        }
        return results;
    }
    if (!beginPipeline())
        return std::nullopt;
    bool sent = true;
    for (std::size_t i = 0; i < statements.size() && sent; ++i)
        sent = queue(names[i].constData(), statements[i].values);
    sent = sent && commit();
    if (!sent) {
        // Part of the batch may be out already, and without its sync the answers cannot be matched
        // up again, so the connection is given up.
        close();
        return std::nullopt;
    }
    std::vector<PgResult> results;
    std::optional<PgError> firstFailure; // its words tell why; the rest did not run
    // Reads every answer even after a failure: one left over would make endPipeline refuse and
    // leave the connection unusable for exec.
    while (m_queued > 0) {
        auto r = next();
        if (!isOpen())
            return std::nullopt;
        if (r)
            results.push_back(std::move(*r));
        else if (!firstFailure)
            firstFailure = m_error;
    }
    const bool committed = nextCommit();
    if (!isOpen() || !endPipeline())
        return std::nullopt;
    if (firstFailure) {
        // The statements after the failed one reported only that they were not carried out, so the
        // first error is put back.
        m_error = *firstFailure;
        return std::nullopt;
    }
    if (!committed)
        return std::nullopt;
    return results;
}

bool PgConnection::beginPipeline()
{
    // libpq refuses this while another statement's answer is still to be read.
    if (!m_conn || !PQenterPipelineMode(m_conn)) {
        fail(QStringLiteral("cannot queue statements"), {}, !m_conn);
        return false;
    }
    return true;
}

bool PgConnection::endPipeline()
{
    // Answers still owed would be lost with the mode, so they must be read through next and
    // nextCommit first.
    if (!m_conn || m_queued > 0 || m_commits > 0 || !PQexitPipelineMode(m_conn)) {
        fail(QStringLiteral("statements are still queued"), {}, !m_conn);
        return false;
    }
    return true;
}

bool PgConnection::queue(const char* prepared, const PgValues& values)
{
    if (!m_conn) {
        fail(QStringLiteral("not connected"), {}, true);
        return false;
    }
    if (!send(prepared, nullptr, values, false))
        return false;
    // Counted as soon as it is handed to libpq; next takes it off again once its answer has been
    // read.
    ++m_queued;
    return flushAll();
}

bool PgConnection::flushAll()
{
    // Everything out now: the server reads while this side goes on, and answers arriving
    // meanwhile are taken in, so neither side waits for the other.
    auto deadline = std::chrono::steady_clock::now() + m_timeouts.statement;
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed == 0)
            return true;
        if (flushed < 0) {
            failLink(QStringLiteral("cannot send to the server"));
            return false;
        }
        if (!await(true, deadline))
            return false;
    }
}

// Queues a sync point. Outside an explicit transaction, the statements since the previous one take
// effect together or not at all. After two queue calls and a commit the answers are read as next,
// next, nextCommit.
bool PgConnection::commit()
{
    if (!m_conn) {
        fail(QStringLiteral("not connected"), {}, true);
        return false;
    }
    if (!PQpipelineSync(m_conn)) {
        failLink(QStringLiteral("cannot send to the server"));
        return false;
    }
    ++m_commits;
    return flushAll();
}

// Fetches the next result without blocking in libpq. True with a null result is no failure: it
// marks the end of one statement's results.
bool PgConnection::read(pg_result*& result, std::chrono::steady_clock::time_point& deadline)
{
    for (;;) {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            failLink(QStringLiteral("lost the server"));
            return false;
        }
        // Queued statements go out while answers come in: neither side waits for the other.
        const int flushed = PQflush(m_conn);
        if (flushed < 0) {
            failLink(QStringLiteral("cannot send to the server"));
            return false;
        }
        if (PQisBusy(m_conn)) {
            // A flush result of 1 means data is still unsent, so only then is it worth waking up
            // for a writable socket.
            if (!await(flushed == 1, deadline))
                return false;
            continue;
        }
        result = PQgetResult(m_conn);
        return true;
    }
}

// Reads the answer of the oldest queued statement up to the null that ends it. nullopt may mean
// that only this statement failed; isOpen tells whether the connection survived.
std::optional<PgResult> PgConnection::next()
{
    if (!m_conn || m_queued == 0) {
        fail(QStringLiteral("no statement is queued"), {}, !m_conn);
        return std::nullopt;
    }
    auto deadline = std::chrono::steady_clock::now() + m_timeouts.statement;
    PGresult* kept = nullptr;
    for (;;) {
        PGresult* r = nullptr;
        if (!read(r, deadline)) {
            PQclear(kept);
            return std::nullopt;
        }
        if (!r)
            break;
        // A sync where a statement's answer is due means the counters and the server disagree, and
        // later answers would go to the wrong statements.
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            PQclear(kept);
            fail(QStringLiteral("the server's answers are out of step"), {}, true);
            return std::nullopt;
        }
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(r);
        } else {
            PQclear(kept);
            kept = r;
        }
    }
    // Taken off before the outcome is judged, since a failed statement has been answered too. If
    // the second of three fails, the calls give a result, the error and "not carried out".
    --m_queued;
    if (kept && PQresultStatus(kept) == PGRES_PIPELINE_ABORTED) {
        PQclear(kept);
        fail(QStringLiteral("not carried out: an earlier statement of its transaction failed"));
        return std::nullopt;
    }
    return finish(kept);
}

// Reads up to the sync that commit queued, after next has been called for each statement before
// it. False without a lost connection means the commit itself failed.
bool PgConnection::nextCommit()
{
    if (!m_conn || m_commits == 0) {
        fail(QStringLiteral("no commit is queued"), {}, !m_conn);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + m_timeouts.statement;
    PGresult* failure = nullptr;
    int idle = 0;
    for (;;) {
        PGresult* r = nullptr;
        if (!read(r, deadline)) {
            PQclear(failure);
            return false;
        }
        if (!r) {
            // One null may still come before the sync. A second in a row means none is coming, and
            // without this check the loop would spin.
            if (++idle > 1) {
                PQclear(failure);
                fail(QStringLiteral("the server's answers are out of step"), {}, true);
                return false;
            }
            continue;
        }
        idle = 0;
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        // A failure here is the commit's own.
        if (!failure && PQresultStatus(r) == PGRES_FATAL_ERROR)
            failure = r;
        else
            PQclear(r);
    }
    --m_commits;
    if (!failure)
        return true;
    // Called for the error it records and for freeing the result; a fatal error cannot come back
    // as a success.
    finish(failure);
    return false;
}

int PgConnection::socket() const
{
    return m_conn ? PQsocket(m_conn) : -1;
}

// Takes in what the socket holds without waiting. Together with socket and answerArrived it lets a
// caller do its own polling and call next only when that will not have to wait.
bool PgConnection::takeArrived()
{
    if (!m_conn)
        return false;
    if (!PQconsumeInput(m_conn)) {
        failLink(QStringLiteral("lost the server"));
        return false;
    }
    return true;
}

// The queue is checked too, because libpq is also "not busy" when nothing was asked.
bool PgConnection::answerArrived() const
{
    return m_conn && m_queued > 0 && !PQisBusy(m_conn);
}

bool PgConnection::run(const char* sql, const PgValues& values)
{
    return exec(sql, values).has_value();
}

// Touches only the eventfd, not the libpq connection, which must not be used from two threads at
// once. The signal stays until clearInterrupt, so one that comes just before a wait still ends it.
void PgConnection::interrupt()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

void PgConnection::clearInterrupt()
{
    if (m_wakeFd >= 0) {
        std::uint64_t count = 0;
        // One read sets the counter back to zero, however many interrupts were added up.
        [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    }
}

// Names the server for display, without the password: "host=db1 port=5433 user=rec dbname=calls"
// gives "rec@db1:5433/calls". Parts that are not set are left out, except the host, which is then
// called the default server. open also uses it to test whether the string can be read.
std::optional<QString> describeConnection(const QString& connection)
{
    const ParsedOptions parsed(connection);
    if (!parsed.options)
        return std::nullopt;
    QString host = parsed.value("host");
    if (host.isEmpty())
        host = parsed.value("hostaddr");
    const QString port = parsed.value("port");
    const QString user = parsed.value("user");
    const QString dbname = parsed.value("dbname");
    QString text = user.isEmpty() ? QString() : user + u'@';
    text += host.isEmpty() ? QStringLiteral("(default server)") : host;
    if (!port.isEmpty())
        text += u':' + port;
    if (!dbname.isEmpty())
        text += u'/' + dbname;
    return text;
}

// Looks at the string alone: a password that libpq would take from its environment or password
// file is not seen.
bool connectionHasPassword(const QString& connection)
{
    const ParsedOptions parsed(connection);
    return parsed.options && !parsed.value("password").isEmpty();
}

} // namespace archive
