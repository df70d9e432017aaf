/*
 * Adds up the sizes, files and folders below a path, one directory stream per level. A single
 * FolderSizeCount is passed by reference down the recursion, so each level adds to the same
 * totals. The two public functions differ only in how they hand back the result.
 */
#include "recorder/store/FolderSize.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes ownership of folderFd. Works on descriptors (openat, fstatat) so that no path is
// built per entry and a deep tree costs one open per folder.
void walk(int folderFd, bool recursive, FolderSizeCount& count)
{
    // On success the stream owns the descriptor and closedir ends both; on failure it is still
    // ours to close.
    DIR* dir = fdopendir(folderFd);
    if (!dir) {
        close(folderFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        // Following "." or ".." would walk the same folder again or climb out of it. A name such
        // as ".x" is still counted.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        unsigned char type = entry->d_type;
        struct stat info { };
        bool haveInfo = false;
        // Regular files need the call for their size, and some file systems give DT_UNKNOWN
        // instead of a type.
        if (type == DT_UNKNOWN || type == DT_REG) {
            haveInfo = fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (haveInfo)
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (!recursive)
                continue;
            ++count.folders;
            // The folder is already counted, even if it cannot be opened. An entry that has
            // meanwhile become a link fails here.
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                walk(child, recursive, count);
            continue;
        }
        ++count.files;
        if (type == DT_REG && haveInfo)
            count.bytes += info.st_size;
    }
    closedir(dir);
}

} // namespace

FolderSizeCount GetFolderSize(const QString& path, bool bRecursive)
{
    FolderSizeCount count;
    // Without O_NOFOLLOW, a starting path that is itself a link to a folder is walked.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        walk(fd, bRecursive, count);
    return count;
}

std::int64_t GetFolderSize(const QString& path, bool bRecursive, std::int64_t& nFolders, std::int64_t& nFiles)
{
    const FolderSizeCount count = GetFolderSize(path, bRecursive);
    nFolders = count.folders;
    nFiles = count.files;
    return count.bytes;
}
