#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Free space of the file system that holds a path: a seam, so quota rules can be tested
// without filling a disk.
// Thread rules: freeBytes() may be called from any thread.
class DiskSpace {
public:
    virtual ~DiskSpace() = default;
    // Bytes an ordinary user may still write there; nullopt when the system cannot tell.
    virtual std::optional<std::int64_t> freeBytes(const QString& path) const = 0;
};

// The real file systems.
const DiskSpace& systemDiskSpace();

// Free space in whole MB (bytes shifted right by 20) of the file system holding the path;
// 0 when it cannot be read or is not positive. Any path works: there are no drive letters here,
// so the path itself (or the nearest folder above it that exists) names the file system.
int GetDriveFreeMB(const QString& path, const DiskSpace& space = systemDiskSpace());
