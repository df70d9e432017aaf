#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <exception>
#include <functional>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_mutex;
struct sqlite3_stmt;

// A value bound to one "?" placeholder: an integer or a text.
using SqlValue = std::variant<std::int32_t, QString>;
using SqlValues = std::vector<SqlValue>;

// The one error type of the store. Its message reads "NAME[code]: detail" and is shown as is.
class CppSQLite3Exception : public std::exception {
public:
    // The wrapper's own errors use this code.
    static constexpr int kWrapperError = 1000;

    explicit CppSQLite3Exception(int code, const QString& detail = {});
    ~CppSQLite3Exception() override = default;

    int code() const noexcept { return m_code; }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    static QString codeName(int code);

private:
    int m_code;
    QString m_message;
    QByteArray m_utf8;
};

// A forward-only cursor over the rows of one statement; made by CppSQLite3DB::query.
// Thread rules: a cursor is used by one thread from query to release. Moving it hands the
// statement over; copying is not possible, so a statement is finalized exactly once.
class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    // Finalizes the statement held now (ignoring its error), then takes over the other's.
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    bool atEnd() const;
    void advance();
    // Exact, case-sensitive match of the result column's name.
    int columnIndex(QStringView name) const;
    // NULL reads as 0 and as the empty text.
    std::int32_t intAt(int column) const;
    std::int64_t int64At(int column) const;
    QString textAt(int column) const;
    int columnCount() const { return m_columnCount; }
    void release();

private:
    friend class CppSQLite3DB;
    friend class CppSQLite3RowLock;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool atEnd);
    void checkColumn(int column) const;

    sqlite3* m_db = nullptr; // borrowed, for error texts
    sqlite3_stmt* m_statement = nullptr;
    bool m_atEnd = true;
    int m_columnCount = 0;
    bool m_ownsStatement = false;
    // The statement's column names, fetched on the first columnIndex: a list read looks up
    // every column by name.
    mutable std::vector<QString> m_columnNames;
};

// Holds the connection's mutex while one row of a cursor is read, so that the calls inside take
// it again without contention instead of anew each time (a list read makes a dozen per row).
// Keep the scope to one row: other threads using the connection wait meanwhile.
class CppSQLite3RowLock {
public:
    explicit CppSQLite3RowLock(const CppSQLite3Query& query);
    ~CppSQLite3RowLock();
    CppSQLite3RowLock(const CppSQLite3RowLock&) = delete;
    CppSQLite3RowLock& operator=(const CppSQLite3RowLock&) = delete;

private:
    sqlite3_mutex* m_mutex;
};

// One SQLite connection, used only through SQLite's UTF-16 entry points.
// Every failure raises CppSQLite3Exception.
// Thread rules: one thread opens and closes it; between the two, every other call may be made
// from any thread at once, since the connection runs in SQLite's serialized mode (open makes
// sure of that). A row's number comes with its insert ("INSERT ... RETURNING"), never from
// the connection afterwards: another thread may have inserted in between.
class CppSQLite3DB {
public:
    CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    void open(const QString& path);
    // The same, for reading only: nothing is ever written to the file.
    void openReadOnly(const QString& path);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Statements that yield no rows; returns 0, any failure raises.
    int execute(const QString& sql);
    int executeWithValues(const QString& sql, const SqlValues& values);
    // The cursor already stands on the first row, or is at end.
    CppSQLite3Query query(const QString& sql);
    CppSQLite3Query queryWithValues(const QString& sql, const SqlValues& values);

    // Runs work with the connection to this thread alone: no other thread's call starts before
    // it returns (they wait). Keep work short; it may use this connection freely.
    void exclusive(const std::function<void()>& work);
    // Runs work's statements as one transaction, the connection to this thread alone meanwhile,
    // so no other thread's statement is taken in; rolled back when work (or the commit) raises.
    void transaction(const std::function<void()>& work);

    // Takes effect at the next open.
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }
    int busyTimeout() const { return m_busyTimeoutMs; }

private:
    void checkDB() const;
    sqlite3_stmt* compile(const QString& sql, const SqlValues& values) const;

    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs = 60000;
};
