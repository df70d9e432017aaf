#pragma once

#include <QRegularExpression>
#include <QString>

// How the recovery reads and makes the names of recording files. Any thread.
namespace recovery {

inline const QString kDatabaseTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
inline const QString kNameTime = QStringLiteral("yyyyMMdd_HHmmss");

// "20240305_070000", "20240305_070000_2", either with "_ID<n>".
const QRegularExpression& namePattern();
// The file name up to its first ".", as the "_ID" naming counts it.
QString baseName(const QString& path);
QString folderOf(const QString& path);
// "<folder>/<base without an old _ID>_ID<n>.<extension>"
QString idPath(const QString& path, int nID, const QString& extension);
// "<folder>/<base without its _ID>.wav": the name a recording had before it got its row.
QString plainWavePath(const QString& path);
bool hasIdSuffix(const QString& path);
// Renamed, never replacing: the new path, or the old one when the rename failed.
QString renameTo(const QString& from, const QString& to);
// Renamed with ".damaged" appended (numbered when taken): the new path, empty on failure.
QString moveAside(const QString& path);
// Both names lead to the same file (hard links of one another).
bool sameFile(const QString& a, const QString& b);

} // namespace recovery
