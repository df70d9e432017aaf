#pragma once

#include <QString>

#include <cstdint>

// What a folder walk found.
struct FolderSizeCount {
    std::int64_t bytes = 0;
    std::int64_t folders = 0; // sub-folders counted, at every level walked
    std::int64_t files = 0;
};

// Bytes of the files in a folder and, with bRecursive, in all folders below it. Every entry
// that is not a folder counts as a file; only regular files add bytes (a link or a file that
// cannot be read adds none). Links to folders are not followed, so a loop cannot trap the walk.
// A folder that cannot be opened adds nothing, so a missing path gives 0.
// Thread rules: any thread; it touches only the file system.
std::int64_t GetFolderSize(const QString& path, bool bRecursive, std::int64_t& nFolders, std::int64_t& nFiles);
FolderSizeCount GetFolderSize(const QString& path, bool bRecursive = true);
