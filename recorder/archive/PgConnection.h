#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QHash>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace archive {

// One value bound to a "$n" placeholder: text (UTF-8), bytes sent as they are, or NULL.
struct PgValue {
    QByteArray bytes;
    bool binary = false;
    bool null = false;

    static PgValue text(const QString& value);
    static PgValue number(std::int64_t value);
    static PgValue boolean(bool value);
    static PgValue blob(QByteArray value);
    static PgValue none();
};
using PgValues = std::vector<PgValue>;

// The rows of one statement. Values are read as text unless the statement asked for binary.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&&) noexcept;
    PgResult& operator=(PgResult&&) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    // The value as the server sent it, without a copy: valid while the result lives.
    QByteArrayView view(int row, int column) const;
    QString text(int row, int column) const;
    std::int64_t number(int row, int column) const;
    bool boolean(int row, int column) const;
    // Rows an INSERT, UPDATE or DELETE touched.
    std::int64_t affected() const;

private:
    pg_result* m_result = nullptr;
};

// Why the last call failed.
struct PgError {
    QString text; // the server's or libpq's words; never the connection string
    QByteArray sqlState; // five characters from the server; empty for failures of the link
    bool connectionLost = false; // the connection is closed: open again before the next call
};

// One connection to the archive server, driven without blocking so that every wait can be
// cut short: by a timeout (a server that has vanished without a word, or hangs) or by
// interrupt() (the station is stopping).
// Thread rules: one thread opens, runs statements and closes; interrupt() may be called from
// any thread at any time, and makes the waiting call and every later one fail at once until
// clearInterrupt().
class PgConnection {
public:
    struct Timeouts {
        std::chrono::milliseconds connect { 10000 }; // the whole connection attempt
        std::chrono::milliseconds statement { 60000 }; // the longest silence within a statement
    };

    PgConnection();
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }

    // A libpq connection string or URI. sessionAttributes, when given, is the default of libpq's
    // target_session_attrs (the string's own setting wins): with several hosts listed, which
    // server to take. False with lastError() set when it cannot connect.
    bool open(const QString& connection, const char* sessionAttributes = nullptr);
    void close();
    bool isOpen() const { return m_conn != nullptr; }

    // One statement with bound values. Results come as text, or as binary when asked (bytea
    // read raw). nullopt on failure, with lastError(); a lost link also closes the connection.
    std::optional<PgResult> exec(const char* sql, const PgValues& values = {}, bool binaryResult = false);
    // A statement without rows, such as BEGIN; false on failure.
    bool run(const char* sql, const PgValues& values = {});

    // A statement kept on the server under a name for this connection: parsed and planned once,
    // then run with each call's values.
    bool prepare(const char* name, const char* sql);
    std::optional<PgResult> execPrepared(const char* name, const PgValues& values);
    // exec() for a statement run again and again (a search, a look-up): prepared on the server
    // the first time this connection sees its text, so later runs skip parsing and planning.
    // A few hundred texts are kept at most; beyond them it is plain exec().
    std::optional<PgResult> execKept(const char* sql, const PgValues& values = {}, bool binaryResult = false);
    // Several such statements sent at once and answered in order, in one round trip and one
    // transaction; nullopt when one failed (lastError()).
    struct Statement {
        QByteArray sql;
        PgValues values;
    };
    std::optional<std::vector<PgResult>> execKeptAll(const std::vector<Statement>& statements);

    // True while a transaction is open or failed on the server.
    bool inTransaction() const;

    // Pipelining: statements go out without waiting for the answers to earlier ones, so the
    // server never idles between them. The statements queued up to a commit() form one
    // transaction: all of them are committed, or (when one fails) none. Between begin and end
    // only queue(), commit(), next() and nextCommit() may be used, and answers are read in the
    // order they were asked for; end needs every answer read.
    bool beginPipeline();
    bool endPipeline();
    // A prepared statement, sent at once (waiting, as exec() does, while the server reads).
    // False when it cannot be sent (lastError()).
    bool queue(const char* prepared, const PgValues& values);
    bool commit();
    // The answer to the oldest statement queued, waiting for it as exec() does. A statement
    // after a failed one of its transaction fails without having run.
    std::optional<PgResult> next();
    // Whether the oldest transaction queued was committed.
    bool nextCommit();
    int queued() const { return m_queued; }
    // For a caller that waits for the server beside something else, in a poll() of its own:
    // the connection's socket (-1 when closed); takeArrived() reads what has come without
    // waiting (false when the link is lost); answerArrived() tells whether the oldest queued
    // statement's answer is there, so that next() would not wait for it.
    int socket() const;
    bool takeArrived();
    bool answerArrived() const;

    const PgError& lastError() const { return m_error; }

    void interrupt();
    void clearInterrupt();

private:
    enum class Wait { Ready, TimedOut, Interrupted, Failed };
    Wait waitFor(int socket, bool write, std::chrono::steady_clock::time_point deadline);
    // execKept's name for the text, prepared on the server first when it is new; empty when
    // too many are kept, or on failure (lastError()).
    QByteArray keptName(const char* sql, bool& failed);
    // Either a prepared statement by its name, or the SQL of an unnamed one.
    bool send(const char* prepared, const char* sql, const PgValues& values, bool binaryResult);
    // True when a statement may be made now (connected, nothing queued).
    bool idle();
    // Sends everything queued, taking in answers meanwhile.
    bool flushAll();
    // Sends what is left of the statement and reads its results.
    std::optional<PgResult> collect();
    // Waits until the socket moves (then reads what came), pushing the deadline on; false with
    // lastError() set when it does not.
    bool await(bool write, std::chrono::steady_clock::time_point& deadline);
    // The statement's outcome from its result (taken over), or the failure it tells of.
    std::optional<PgResult> finish(pg_result* kept);
    // In a pipeline: the next result, or null where one statement's results end. False with
    // lastError() set when none comes.
    bool read(pg_result*& result, std::chrono::steady_clock::time_point& deadline);
    void fail(QString text, QByteArray sqlState = {}, bool lost = false);
    void failLink(const QString& what);

    pg_conn* m_conn = nullptr;
    int m_wakeFd = -1; // an eventfd: readable while interrupted
    Timeouts m_timeouts;
    PgError m_error;
    int m_queued = 0; // statements in the pipeline whose answers are not read yet
    int m_commits = 0; // commits in the pipeline whose answers are not read yet
    QHash<QByteArray, QByteArray> m_kept; // execKept's texts and their names on this connection
};

// What libpq makes of a connection string, without the password: "user@host:port/dbname",
// for logs and the status bar. A string libpq cannot read gives nullopt.
std::optional<QString> describeConnection(const QString& connection);
// True when the string carries a password (as password= or in a URI), which the station must
// not store: libpq's password file is the place for it.
bool connectionHasPassword(const QString& connection);

} // namespace archive
