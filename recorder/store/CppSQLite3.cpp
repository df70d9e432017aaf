#include "recorder/store/CppSQLite3.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

namespace {

// Beyond this the schema keeps changing under us; report it instead of looping for ever.
constexpr int kMaxSchemaRetries = 50;

QString fromUtf16(const void* text)
{
    return text ? QString::fromUtf16(static_cast<const char16_t*>(text)) : QString();
}

QString connectionError(sqlite3* db)
{
    return fromUtf16(sqlite3_errmsg16(db));
}

// Holds the connection's mutex over a step and the reading of its error text, so that the
// text belongs to this failure and not to another thread's call in between. The mutex is
// recursive, and SQLite takes it for each call anyway.
class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* db)
        : m_mutex(db ? sqlite3_db_mutex(db) : nullptr)
    {
        if (m_mutex)
            sqlite3_mutex_enter(m_mutex);
    }
    ~ConnectionLock()
    {
        if (m_mutex)
            sqlite3_mutex_leave(m_mutex);
    }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* m_mutex;
};

// The connection is shared by the GUI and worker threads, so the library must serialize.
// The mode can only be chosen before the library initialises, i.e. before the first open;
// open checks the outcome. Memory statistics are switched off too: nothing reads them, and
// keeping them takes a process-wide mutex on every allocation, a dozen per row read in UTF-16.
void configureLibrary()
{
    static const bool configured = [] {
        if (sqlite3_threadsafe() != 0 && sqlite3_threadsafe() != 1)
            sqlite3_config(SQLITE_CONFIG_SERIALIZED);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

[[noreturn]] void raiseWrapperError(const char* detail)
{
    throw CppSQLite3Exception(CppSQLite3Exception::kWrapperError, QString::fromLatin1(detail));
}

} // namespace

// ---- CppSQLite3Exception ----

CppSQLite3Exception::CppSQLite3Exception(int code, const QString& detail)
    : m_code(code)
    ,
    // Concatenated, not formatted: the detail may contain '%'.
    m_message(codeName(code) + QLatin1Char('[') + QString::number(code) + QLatin1String("]: ") + detail)
    , m_utf8(m_message.toUtf8())
{
}

QString CppSQLite3Exception::codeName(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("SQLITE_OK");
    case 1:
        return QStringLiteral("SQLITE_ERROR");
    case 2:
        return QStringLiteral("SQLITE_INTERNAL");
    case 3:
        return QStringLiteral("SQLITE_PERM");
    case 4:
        return QStringLiteral("SQLITE_ABORT");
    case 5:
        return QStringLiteral("SQLITE_BUSY");
    case 6:
        return QStringLiteral("SQLITE_LOCKED");
    case 7:
        return QStringLiteral("SQLITE_NOMEM");
    case 8:
        return QStringLiteral("SQLITE_READONLY");
    case 9:
        return QStringLiteral("SQLITE_INTERRUPT");
    case 10:
        return QStringLiteral("SQLITE_IOERR");
    case 11:
        return QStringLiteral("SQLITE_CORRUPT");
    case 12:
        return QStringLiteral("SQLITE_NOTFOUND");
    case 13:
        return QStringLiteral("SQLITE_FULL");
    case 14:
        return QStringLiteral("SQLITE_CANTOPEN");
    case 15:
        return QStringLiteral("SQLITE_PROTOCOL");
    case 16:
        return QStringLiteral("SQLITE_EMPTY");
    case 17:
        return QStringLiteral("SQLITE_SCHEMA");
    case 18:
        return QStringLiteral("SQLITE_TOOBIG");
    case 19:
        return QStringLiteral("SQLITE_CONSTRAINT");
    case 20:
        return QStringLiteral("SQLITE_MISMATCH");
    case 21:
        return QStringLiteral("SQLITE_MISUSE");
    case 22:
        return QStringLiteral("SQLITE_NOLFS");
    case 23:
        return QStringLiteral("SQLITE_AUTH");
    case 24:
        return QStringLiteral("SQLITE_FORMAT");
    case 25:
        return QStringLiteral("SQLITE_RANGE");
    case 100:
        return QStringLiteral("SQLITE_ROW");
    case 101:
        return QStringLiteral("SQLITE_DONE");
    case kWrapperError:
        return QStringLiteral("CPPSQLITE_ERROR");
    default:
        return QStringLiteral("UNKNOWN_ERROR");
    }
}

// ---- CppSQLite3Query ----

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool atEnd)
    : m_db(db)
    , m_statement(statement)
    , m_atEnd(atEnd)
    , m_columnCount(sqlite3_column_count(statement))
    , m_ownsStatement(true)
{
}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_db(other.m_db)
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_atEnd(other.m_atEnd)
    , m_columnCount(other.m_columnCount)
    , m_ownsStatement(other.m_ownsStatement)
    , m_columnNames(std::move(other.m_columnNames))
{
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    if (this == &other)
        return *this;
    try {
        release();
    } catch (...) {
        // The old statement is gone either way; its last error is of no use here.
    }
    m_db = other.m_db;
    m_statement = std::exchange(other.m_statement, nullptr);
    m_atEnd = other.m_atEnd;
    m_columnCount = other.m_columnCount;
    m_ownsStatement = other.m_ownsStatement;
    m_columnNames = std::move(other.m_columnNames);
    other.m_columnNames.clear();
    return *this;
}

CppSQLite3Query::~CppSQLite3Query()
{
    try {
        release();
    } catch (...) {
        // Nothing may leave a destructor; the statement is finalized regardless.
    }
}

bool CppSQLite3Query::atEnd() const
{
    if (!m_statement)
        raiseWrapperError("Null Virtual Machine pointer");
    return m_atEnd;
}

void CppSQLite3Query::advance()
{
    if (!m_statement)
        raiseWrapperError("Null Virtual Machine pointer");
    // Stepping a finished statement would silently start it over from the first row.
    if (m_atEnd)
        return;
    ConnectionLock lock(m_db);
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_DONE) {
        m_atEnd = true;
        return;
    }
    if (rc == SQLITE_ROW)
        return;
    sqlite3_stmt* failed = std::exchange(m_statement, nullptr);
    const int finalRc = m_ownsStatement ? sqlite3_finalize(failed) : rc;
    throw CppSQLite3Exception(finalRc != SQLITE_OK ? finalRc : rc, connectionError(m_db));
}

int CppSQLite3Query::columnIndex(QStringView name) const
{
    if (!m_statement)
        raiseWrapperError("Null Virtual Machine pointer");
    if (!name.isEmpty() && m_columnCount > 0) {
        if (m_columnNames.empty()) {
            ConnectionLock lock(m_db);
            m_columnNames.reserve(std::size_t(m_columnCount));
            for (int i = 0; i < m_columnCount; ++i)
                m_columnNames.push_back(fromUtf16(sqlite3_column_name16(m_statement, i)));
        }
        for (int i = 0; i < m_columnCount; ++i) {
            if (name == m_columnNames[std::size_t(i)])
                return i;
        }
    }
    raiseWrapperError("Invalid field name requested");
}

void CppSQLite3Query::checkColumn(int column) const
{
    if (!m_statement)
        raiseWrapperError("Null Virtual Machine pointer");
    if (column < 0 || column > m_columnCount - 1)
        raiseWrapperError("Invalid field index requested");
}

// SQLite itself reads NULL as 0 and as no text, so the type is asked only when no text comes
// back: reading a list calls these for every column of every row.
std::int32_t CppSQLite3Query::intAt(int column) const
{
    checkColumn(column);
    return sqlite3_column_int(m_statement, column);
}

std::int64_t CppSQLite3Query::int64At(int column) const
{
    checkColumn(column);
    return sqlite3_column_int64(m_statement, column);
}

QString CppSQLite3Query::textAt(int column) const
{
    checkColumn(column);
    const void* text = sqlite3_column_text16(m_statement, column);
    if (!text) {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
            return QString();
        throw CppSQLite3Exception(SQLITE_NOMEM, connectionError(m_db));
    }
    // The byte count, not the terminator, ends the text: a stored text may hold U+0000.
    const int bytes = sqlite3_column_bytes16(m_statement, column);
    return QString(static_cast<const QChar*>(text), bytes / int(sizeof(char16_t)));
}

void CppSQLite3Query::release()
{
    m_columnNames.clear();
    sqlite3_stmt* statement = std::exchange(m_statement, nullptr);
    if (!statement || !m_ownsStatement)
        return;
    ConnectionLock lock(m_db);
    const int rc = sqlite3_finalize(statement);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, connectionError(m_db));
}

// ---- CppSQLite3RowLock ----

CppSQLite3RowLock::CppSQLite3RowLock(const CppSQLite3Query& query)
    : m_mutex(query.m_db && query.m_statement ? sqlite3_db_mutex(query.m_db) : nullptr)
{
    if (m_mutex)
        sqlite3_mutex_enter(m_mutex);
}

CppSQLite3RowLock::~CppSQLite3RowLock()
{
    if (m_mutex)
        sqlite3_mutex_leave(m_mutex);
}

// ---- CppSQLite3DB ----

CppSQLite3DB::CppSQLite3DB() = default;

CppSQLite3DB::~CppSQLite3DB()
{
    // close_v2 never fails for a busy connection: it closes once the last cursor is released.
    if (m_db)
        sqlite3_close_v2(std::exchange(m_db, nullptr));
}

void CppSQLite3DB::open(const QString& path)
{
    configureLibrary();
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open16(path.utf16(), &db);
    if (rc != SQLITE_OK) {
        const QString text = db ? connectionError(db) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw CppSQLite3Exception(rc, text);
    }
    if (!sqlite3_db_mutex(db)) {
        sqlite3_close(db);
        raiseWrapperError("SQLite does not run in serialized threading mode");
    }
    const int timeoutRc = sqlite3_busy_timeout(db, m_busyTimeoutMs);
    if (timeoutRc != SQLITE_OK) {
        const QString text = connectionError(db);
        sqlite3_close(db);
        throw CppSQLite3Exception(timeoutRc, text);
    }
    m_db = db;
}

void CppSQLite3DB::openReadOnly(const QString& path)
{
    configureLibrary();
    close();
    sqlite3* db = nullptr;
    const int rc
        = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? connectionError(db) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw CppSQLite3Exception(rc, text);
    }
    const int timeoutRc = sqlite3_busy_timeout(db, m_busyTimeoutMs);
    if (timeoutRc != SQLITE_OK) {
        const QString text = connectionError(db);
        sqlite3_close(db);
        throw CppSQLite3Exception(timeoutRc, text);
    }
    m_db = db;
}

void CppSQLite3DB::close()
{
    if (!m_db)
        return;
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, connectionError(m_db));
    m_db = nullptr;
}

void CppSQLite3DB::checkDB() const
{
    if (!m_db)
        raiseWrapperError("Database not open");
}

// Compiles with the legacy interface and binds the values; on failure nothing is left unfinalized.
sqlite3_stmt* CppSQLite3DB::compile(const QString& sql, const SqlValues& values) const
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare16(m_db, sql.utf16(), -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, connectionError(m_db));
    if (!statement)
        raiseWrapperError("Null Virtual Machine pointer"); // the text held no statement
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = int(i) + 1;
        int bindRc = SQLITE_OK;
        if (const auto* number = std::get_if<std::int32_t>(&values[i])) {
            bindRc = sqlite3_bind_int(statement, index, *number);
        } else {
            const QString& text = std::get<QString>(values[i]);
            if (text.size() > INT_MAX / qsizetype(sizeof(char16_t)))
                bindRc = SQLITE_TOOBIG;
            else
                bindRc = sqlite3_bind_text16(
                    statement, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        }
        if (bindRc != SQLITE_OK) {
            // Take the text before finalizing, which may reset it.
            const QString detail
                = bindRc == SQLITE_TOOBIG ? QStringLiteral("string or blob too big") : connectionError(m_db);
            sqlite3_finalize(statement);
            throw CppSQLite3Exception(bindRc, detail);
        }
    }
    return statement;
}

int CppSQLite3DB::execute(const QString& sql)
{
    return executeWithValues(sql, {});
}

int CppSQLite3DB::executeWithValues(const QString& sql, const SqlValues& values)
{
    checkDB();
    ConnectionLock lock(m_db);
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt* statement = compile(sql, values);
        const int rc = sqlite3_step(statement);
        // With the legacy interface a failed step says only SQLITE_ERROR; finalizing tells why.
        const int finalRc = sqlite3_finalize(statement);
        if (finalRc == SQLITE_SCHEMA && attempt < kMaxSchemaRetries)
            continue;
        if (rc == SQLITE_ERROR)
            throw CppSQLite3Exception(SQLITE_ERROR, connectionError(m_db));
        // A busy database (after the time-out) or a misuse fails here, not silently.
        if (finalRc != SQLITE_OK)
            throw CppSQLite3Exception(finalRc, connectionError(m_db));
        return finalRc;
    }
}

CppSQLite3Query CppSQLite3DB::query(const QString& sql)
{
    return queryWithValues(sql, {});
}

CppSQLite3Query CppSQLite3DB::queryWithValues(const QString& sql, const SqlValues& values)
{
    checkDB();
    ConnectionLock lock(m_db);
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt* statement = compile(sql, values);
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW)
            return CppSQLite3Query(m_db, statement, rc == SQLITE_DONE);
        const int finalRc = sqlite3_finalize(statement);
        if (finalRc == SQLITE_SCHEMA && attempt < kMaxSchemaRetries)
            continue;
        throw CppSQLite3Exception(finalRc != SQLITE_OK ? finalRc : rc, connectionError(m_db));
    }
}

void CppSQLite3DB::exclusive(const std::function<void()>& work)
{
    checkDB();
    ConnectionLock lock(m_db);
    work();
}

void CppSQLite3DB::transaction(const std::function<void()>& work)
{
    exclusive([&] {
        execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            work();
            execute(QStringLiteral("COMMIT"));
        } catch (...) {
            // A failed statement inside leaves the transaction open; a failed commit may too.
            if (sqlite3_get_autocommit(m_db) == 0) {
                try {
                    execute(QStringLiteral("ROLLBACK"));
                } catch (const CppSQLite3Exception&) {
                    // The first error is the one to report; SQLite ends the transaction anyway.
                }
            }
            throw;
        }
    });
}
