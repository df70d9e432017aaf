/*
 * Builds a throwaway program folder, makes it the working directory and lets a test seed and
 * inspect what the program leaves there. The constructor copies in the language file and the
 * database template; makeDatabase turns the template into the live database, which sql and the
 * query methods open afresh for each call. The log readers parse recsys.log anew each time, so
 * they show what had been written up to that moment.
 */
#include "support/StationFolder.h"

#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>

namespace shelltest {

QString cellText(const QAbstractItemView* list, int row, int column)
{
    const QAbstractItemModel* model = list ? list->model() : nullptr;
    // A null list, a list without a model and a cell past the end give the same marker, so a
    // comparison fails readably instead of crashing.
    if (!model || row >= model->rowCount() || column >= model->columnCount())
        return QStringLiteral("<none>");
    return model->index(row, column).data().toString();
}

namespace {

QString stationDir()
{
    // The variable wins over the compiled-in path; one that is set but empty counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("STATION_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(STATION_DIR) : fromEnvironment;
}

// One connection for the length of a scope. After a failed open the handle is null, which callers
// test before use.
struct Db {
    sqlite3* handle = nullptr;
    explicit Db(const QString& path)
    {
        // Without SQLITE_OPEN_CREATE a missing database is an error here, not a new empty file.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            std::fprintf(stderr, "cannot open %s\n", qUtf8Printable(path));
            // SQLite usually hands out a handle even when opening fails, and it still has to be
            // closed. The null set next makes the destructor's close harmless.
            sqlite3_close(handle);
            handle = nullptr;
            return;
        }
        // The station writes the same file meanwhile: wait for its lock as any client would.
        sqlite3_busy_timeout(handle, 20000);
    }
    ~Db() { sqlite3_close(handle); }
};

} // namespace

StationFolder::StationFolder()
{
    if (!m_dir.isValid())
        return;
    const QString source = stationDir();
    for (const char* name : { "lang.ini", "DOraData.dfm" }) {
        if (!QFile::copy(source + QLatin1Char('/') + QLatin1String(name), m_dir.filePath(QLatin1String(name)))) {
            std::fprintf(stderr, "cannot copy %s from %s (build station_resources)\n", name, qUtf8Printable(source));
            return;
        }
    }
    // Set only after both copies succeeded: following an earlier return the destructor finds it
    // empty and leaves the working directory alone.
    m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    LoadLangFile(m_dir.filePath(QStringLiteral("lang.ini")));
    m_valid = true;
}

StationFolder::~StationFolder()
{
    SetLogPath(QString());
    if (!m_previousDir.isEmpty())
        QDir::setCurrent(m_previousDir);
}

bool StationFolder::makeDatabase() const
{
    const QString fdb = filePath(QStringLiteral("DOraData.fdb"));
    // An existing database is kept as it is, so calling this again does not undo what sql changed.
    return QFile::exists(fdb) || QFile::copy(filePath(QStringLiteral("DOraData.dfm")), fdb);
}

bool StationFolder::sql(const QString& statement) const
{
    Db db(filePath(QStringLiteral("DOraData.fdb")));
    if (!db.handle)
        return false;
    char* error = nullptr;
    if (sqlite3_exec(db.handle, statement.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQL failed: %s: %s\n", qUtf8Printable(statement), error ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

QString StationFolder::sqlText(const QString& query) const
{
    Db db(filePath(QStringLiteral("DOraData.fdb")));
    if (!db.handle)
        return {};
    sqlite3_stmt* statement = nullptr;
    QString result;
    // Only the first column of the first row counts. A failed query, no row and an SQL NULL all
    // come back as an empty string.
    if (sqlite3_prepare_v2(db.handle, query.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        result = text ? QString::fromUtf8(text) : QString();
    }
    // Must come before db goes out of scope: sqlite3_close refuses a connection with an unfinished
    // statement.
    sqlite3_finalize(statement);
    return result;
}

long long StationFolder::sqlNumber(const QString& query) const
{
    bool ok = false;
    const long long value = sqlText(query).toLongLong(&ok);
    return ok ? value : -1;
}

QStringList StationFolder::logMessages() const
{
    QFile file(filePath(QStringLiteral("recsys.log")));
    QStringList messages;
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The first separator ends the prefix, so a message may contain more: "x : a : b" gives "a
        // : b". Lines without one are skipped.
        const qsizetype cut = line.indexOf(QStringLiteral(" : "));
        if (cut >= 0)
            messages << line.mid(cut + 3);
    }
    return messages;
}

bool StationFolder::logHasInOrder(const QStringList& wanted) const
{
    const QStringList messages = logMessages();
    qsizetype at = 0;
    for (const QString& message : wanted) {
        at = messages.indexOf(message, at);
        if (at < 0)
            return false;
        // Step past the match, so a message wanted twice must be logged twice: A, A is found in A,
        // B, A at 0 and 2.
        ++at;
    }
    return true;
}

int StationFolder::logCount(const QString& message) const
{
    return int(logMessages().count(message));
}

QStringList StationFolder::recordingFiles() const
{
    QStringList files;
    QDirIterator it(filePath(QStringLiteral("RecData")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(path()).relativeFilePath(it.next());
    // Directory iteration has no fixed order; sorting makes the list comparable.
    files.sort();
    return files;
}

} // namespace shelltest
