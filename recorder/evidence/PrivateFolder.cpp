/*
 * Takes access away from group and others by three routes: the process umask for files still to be
 * made, the top folder's own mode, and a walk over what already lies under it. The walk's count
 * and stop flag pass through thread-local variables, which narrowTree sets before nftw and
 * narrowOne uses during it.
 */
#include "recorder/evidence/PrivateFolder.h"

#include <QFile>

#include <ftw.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace evidence {

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// nftw takes no context: one walk at a time per process is all the station makes.
thread_local int t_narrowed = 0;
thread_local const std::atomic<bool>* t_stop = nullptr;

int narrowOne(const char* path, const struct stat* info, int type, struct FTW*)
{
    // A value other than 0 makes nftw end the walk.
    if (t_stop && t_stop->load())
        return 1;
    if ((type == FTW_F || type == FTW_D || type == FTW_DP) && (info->st_mode & kOthers) != 0) {
        // The owner's and the special bits stay: 0664 becomes 0600 and 0755 becomes 0700.
        if (::chmod(path, info->st_mode & 07700 & ~kOthers) == 0)
            ++t_narrowed;
    }
    return 0;
}

} // namespace

void restrictUmask()
{
    ::umask(077);
}

FolderNarrowing narrowFolder(const QString& folder)
{
    FolderNarrowing result;
    struct stat info { };
    const QByteArray name = QFile::encodeName(folder);
    if (::stat(name.constData(), &info) != 0) {
        result.problem = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    result.previousMode = info.st_mode & 07777;
    if ((info.st_mode & kOthers) == 0)
        return result;
    // Unlike the walk, this sets 0700 outright, whatever the owner's bits were.
    if (::chmod(name.constData(), S_IRWXU) != 0) {
        result.problem = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    result.narrowed = true;
    return result;
}

int narrowTree(const QString& folder, const std::atomic<bool>* stop)
{
    t_narrowed = 0;
    t_stop = stop;
    ::nftw(QFile::encodeName(folder).constData(), narrowOne, 16, FTW_PHYS);
    t_stop = nullptr;
    return t_narrowed;
}

} // namespace evidence
