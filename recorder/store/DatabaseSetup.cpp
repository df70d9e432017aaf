#include "recorder/store/DatabaseSetup.h"

#include "platform/MessageBoxService.h"
#include "recorder/store/RecordDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <unistd.h>

namespace {

void showFatal(const QString& text)
{
    platform::showMessageBox(text, QStringLiteral("Information"), platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Warning);
}

// A half-written copy must never become the database: the next start would find it present
// and never copy again. So the bytes go to a temporary file that is renamed into place, and
// the rename fails rather than replace a database that appeared meanwhile. The copy gets
// owner-only permissions (it will hold call records) and is writable even when the template
// is installed read-only.
bool copyTemplate(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QTemporaryFile target(to + QStringLiteral(".XXXXXX"));
    if (!target.open())
        return false;
    for (;;) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty()) {
            if (source.error() != QFileDevice::NoError)
                return false;
            break;
        }
        if (target.write(chunk) != chunk.size())
            return false;
    }
    if (!target.flush() || ::fsync(target.handle()) != 0)
        return false;
    if (!target.rename(to))
        return false;
    target.setAutoRemove(false);
    return true;
}

}  // namespace

QString DatabaseFilePath(const QString& appFolder)
{
    return appFolder + u'/' + QLatin1String(kDatabaseFileName);
}

bool PrepareDatabaseFile(const QString& appFolder)
{
    const QString database = DatabaseFilePath(appFolder);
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
    showFatal(QStringLiteral("fatal error: Can not find database file!"));
    return false;
}
