#pragma once

#include <QString>

#include <cstdint>

// Naming of stored recording files. Paths may be relative (to the working directory).

// "<folder>/<base>_ID<nID>.<extension>", where base is the file name up to its first
// "." and extension everything after that ".".
QString RecordIdPath(const QString& path, std::int64_t nID);

// Moves the file to RecordIdPath(path, nID) and returns where the recording now is:
// the new path, or, when the move fails, the path of the file that still exists
// (the old one; an existing file at the new path is never replaced).
QString RenameWithRecordId(const QString& path, std::int64_t nID);

// The wave path with its last three characters replaced by "mp3".
QString Mp3PathFor(const QString& wavePath);

// The file's size in bytes, 0 when it cannot be read.
std::int64_t FileSizeOrZero(const QString& path);
