#include "recorder/store/DatabaseSetup.h"

#include "platform/MessageBoxService.h"
#include "recorder/store/RecordDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

void showFatal(const QString& text)
{
    platform::showMessageBox(
        text, QStringLiteral("Information"), platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
}

// A half-written copy must never become the database: the next start would find it present
// and never copy again. So the bytes go to a temporary file that is linked into place only
// when complete; linking fails rather than replace a database that appeared meanwhile. The
// copy is created like every other file the station writes (0666 less the umask, as the
// event log), and is writable even when the template is installed read-only.
bool copyTemplate(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray target = QFile::encodeName(to);
    const QByteArray temporary = target + ".copy" + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool written = true;
    for (;;) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty()) {
            written = source.error() == QFileDevice::NoError;
            break;
        }
        qsizetype done = 0;
        while (written && done < chunk.size()) {
            const ssize_t n = ::write(fd, chunk.constData() + done, size_t(chunk.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += n > 0 ? n : 0;
        }
        if (!written)
            break;
    }
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    const bool placed = written && ::link(temporary.constData(), target.constData()) == 0;
    ::unlink(temporary.constData());
    return placed;
}

// An empty file is what a crash or a full disk during the first copy leaves: no database
// has ever been in it, so it is treated as missing. It is removed only while still empty.
void removeIfEmpty(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() == 0)
        QFile::remove(path);
}

} // namespace

QString DatabaseFilePath(const QString& appFolder)
{
    return appFolder + u'/' + QLatin1String(kDatabaseFileName);
}

bool PrepareDatabaseFile(const QString& appFolder)
{
    const QString database = DatabaseFilePath(appFolder);
    removeIfEmpty(database);
    if (QFileInfo::exists(database))
        return true;
    const QString templ = appFolder + u'/' + QLatin1String(kTemplateFileName);
    if (!QFileInfo::exists(templ)) {
        showFatal(QStringLiteral("fatal error: Can not find database(dfm) file!"));
        return false;
    }
    copyTemplate(templ, database);
    return true;
}

bool OpenDatabaseFile(CRecordDatabase& database, const QString& appFolder)
{
    if (database.Open(DatabaseFilePath(appFolder)))
        return true;
    // An unusable file has been reported in its own words already.
    if (database.IsBroken())
        return false;
    showFatal(QStringLiteral("fatal error: Can not find database file!"));
    return false;
}
