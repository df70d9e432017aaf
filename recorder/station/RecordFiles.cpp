#include "recorder/station/RecordFiles.h"

#include <QFile>
#include <QFileInfo>

QString RecordIdPath(const QString& path, std::int64_t nID)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? path.left(slash + 1) : QString();
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString newName = base + QStringLiteral("_ID") + QString::number(nID);
    return folder + (dot >= 0 ? newName + name.mid(dot) : newName);
}

QString RenameWithRecordId(const QString& path, std::int64_t nID)
{
    const QString target = RecordIdPath(path, nID);
    if (target == path)
        return path;
    if (QFile::rename(path, target))
        return target;
    return path;
}

QString Mp3PathFor(const QString& wavePath)
{
    return wavePath.left(wavePath.size() - 3) + QStringLiteral("mp3");
}

std::int64_t FileSizeOrZero(const QString& path)
{
    QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}
