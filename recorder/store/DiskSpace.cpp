/*
 * Asks the system through statvfs how much space is left for a path and turns the answer into
 * whole megabytes. GetDriveFreeMB works on whichever DiskSpace it is given; systemDiskSpace hands
 * out the one shared instance that does the real asking.
 */
#include "recorder/store/DiskSpace.h"

#include <QDir>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <climits>

namespace {

class SystemDiskSpace final : public DiskSpace {
public:
    std::optional<std::int64_t> freeBytes(const QString& path) const override
    {
        // A folder not made yet (RecData before the first recording) lies on its parent's disk.
        QString probe = QFileInfo(path).absoluteFilePath();
        // Climbs one folder at a time until something exists. The root is its own parent, so the
        // comparison below ends the climb there.
        while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
            const QString parent = QFileInfo(probe).path();
            if (parent == probe)
                break;
            probe = parent;
        }
        struct statvfs info { };
        if (probe.isEmpty() || statvfs(QFile::encodeName(probe).constData(), &info) != 0)
            return std::nullopt;
        // f_bavail counts blocks of f_frsize bytes; widening it first keeps the product in 64
        // bits.
        const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
        return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytes);
    }
};

} // namespace

const DiskSpace& systemDiskSpace()
{
    static const SystemDiskSpace space;
    return space;
}

int GetDriveFreeMB(const QString& path, const DiskSpace& space)
{
    const std::optional<std::int64_t> bytes = space.freeBytes(path);
    if (!bytes || *bytes <= 0)
        return 0;
    const std::int64_t mb = *bytes >> 20;
    return mb > INT_MAX ? INT_MAX : static_cast<int>(mb);
}
