#include "recorder/store/DatabaseRescue.h"

#include "recorder/store/DatabaseSetup.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// SQLite's files beside a database; a hot journal belongs to the file it was written for.
constexpr const char* kCompanions[] = { "-journal", "-wal", "-shm" };

bool moveFile(const QString& from, const QString& to, QString& problem)
{
    // rename() replaces a file that is there: the name was checked free just before.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    problem = QStringLiteral("%1 cannot be renamed to %2: %3")
                  .arg(from, QFileInfo(to).fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

QString damagedDatabaseName(const QString& appFolder, const QDateTime& when)
{
    const QString stem
        = DatabaseFilePath(appFolder) + QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QLatin1String("-journal")); ++n)
        name = stem + u'-' + QString::number(n);
    return name;
}

FreshDatabase keepDamagedAndStartAfresh(const QString& appFolder, const QDateTime& when)
{
    FreshDatabase result;
    const QString database = DatabaseFilePath(appFolder);
    const QString templ = appFolder + u'/' + QLatin1String(kTemplateFileName);
    if (!QFileInfo::exists(templ)) {
        result.problem = QStringLiteral("the template %1 is missing").arg(QLatin1String(kTemplateFileName));
        return result;
    }
    const QString kept = damagedDatabaseName(appFolder, when);
    if (QFileInfo::exists(database)) {
        // The journals first: should the file's own move fail, it still has them.
        for (const char* companion : kCompanions) {
            const QString from = database + QLatin1String(companion);
            if (QFileInfo::exists(from) && !moveFile(from, kept + QLatin1String(companion), result.problem))
                return result;
        }
        if (!moveFile(database, kept, result.problem))
            return result;
        result.keptAs = kept;
    }
    PrepareDatabaseFile(appFolder);
    if (!QFileInfo(database).isFile() || QFileInfo(database).size() == 0) {
        result.problem = QStringLiteral("the template could not be copied to %1").arg(database);
        return result;
    }
    result.made = true;
    return result;
}

QString freshDatabaseQuestion(const QString& fileName, const QString& whatIsWrong, const QString& keptAs)
{
    return QStringLiteral("The record database \"%1\" cannot be used: %2.\n\n"
                          "Recordings keep being saved as files meanwhile.\n\n"
                          "Keep the damaged file as \"%3\" (for a repair) and start a new database from the "
                          "template? The recordings kept as files are then listed in the new database.")
        .arg(fileName, whatIsWrong, QFileInfo(keptAs).fileName());
}

QString freshDatabaseDoneText(const QString& fileName, const QString& keptAs)
{
    return QStringLiteral("A new record database \"%1\" was made from the template; the damaged file is kept as "
                          "\"%2\". The recordings kept as files are being listed in it.")
        .arg(fileName, QFileInfo(keptAs).fileName());
}
