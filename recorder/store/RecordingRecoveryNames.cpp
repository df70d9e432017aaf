#include "recorder/store/RecordingRecoveryNames.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace recovery {
namespace {

// Numbered siblings of a name already taken.
constexpr int kMaxSiblings = 100;

const QRegularExpression& idSuffix()
{
    static const QRegularExpression pattern(QStringLiteral("_ID\\d+$"));
    return pattern;
}

} // namespace

const QRegularExpression& namePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{8}_\\d{6})(_\\d+)?(?:_ID(\\d+))?$"));
    return pattern;
}

QString baseName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

QString idPath(const QString& path, int nID, const QString& extension)
{
    QString base = baseName(path);
    base.remove(idSuffix());
    return folderOf(path) + u'/' + base + QStringLiteral("_ID") + QString::number(nID) + u'.' + extension;
}

QString plainWavePath(const QString& path)
{
    QString base = baseName(path);
    base.remove(idSuffix());
    return folderOf(path) + u'/' + base + QStringLiteral(".wav");
}

bool hasIdSuffix(const QString& path)
{
    return idSuffix().match(baseName(path)).hasMatch();
}

QString renameTo(const QString& from, const QString& to)
{
    return QFile::rename(from, to) ? to : from;
}

QString moveAside(const QString& path)
{
    QString target = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(target) && n < kMaxSiblings; ++n)
        target = path + QStringLiteral(".damaged") + QString::number(n);
    return QFile::rename(path, target) ? target : QString();
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat first { };
    struct stat second { };
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

} // namespace recovery
