#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString userName()
{
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(::geteuid());
}

QString ownerName(uid_t uid)
{
    if (const passwd* entry = ::getpwuid(uid); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A runtime folder that is not there yet is made for this user alone (its parents as usual).
bool makeMissing(const QString& path, QString& problem)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    if (::stat(name.constData(), &info) == 0 || errno != ENOENT)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)) {
        problem = QStringLiteral("The runtime folder %1 cannot be made: %2").arg(path, systemError());
        return false;
    }
    return true;
}

} // namespace

RuntimeFolder stationRuntimeFolder()
{
    RuntimeFolder result;
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/runtime-") + userName();
    base = QDir::cleanPath(QFileInfo(base).absoluteFilePath());
    if (!makeMissing(base, result.problem))
        return result;

    struct stat info { };
    if (::stat(QFile::encodeName(base).constData(), &info) != 0) {
        result.problem = QStringLiteral("The runtime folder %1 cannot be read: %2").arg(base, systemError());
        return result;
    }
    if (!S_ISDIR(info.st_mode)) {
        result.problem = QStringLiteral("The runtime folder %1 is not a folder.").arg(base);
        return result;
    }
    if (info.st_uid != ::geteuid()) {
        result.problem = QStringLiteral("The runtime folder %1 belongs to %2, not to %3: it is not used. Set "
                                        "XDG_RUNTIME_DIR to a folder of your own.")
                             .arg(base, ownerName(info.st_uid), userName());
        return result;
    }

    const QString own = base + u'/' + QLatin1String(kRuntimeFolderName);
    const QByteArray name = QFile::encodeName(own);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        result.problem = QStringLiteral("The folder %1 cannot be made: %2").arg(own, systemError());
        return result;
    }
    // Looked at through a descriptor that does not follow links: a link planted under our name
    // in a shared folder leads elsewhere, and nothing can swap the folder between look and change.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool ours = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    // User-only, whatever the umask or an earlier hand made of it.
    const bool userOnly = ours && ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    const QString error = systemError();
    if (fd >= 0)
        ::close(fd);
    if (!ours) {
        result.problem = QStringLiteral("%1 is not a folder of %2's own: it is not used.").arg(own, userName());
        return result;
    }
    if (!userOnly) {
        result.problem = QStringLiteral("The folder %1 cannot be made user-only: %2").arg(own, error);
        return result;
    }
    result.path = own;
    return result;
}

} // namespace platform
