/*
 * Keeps record numbers and normalised file paths in two sets behind one mutex; a recording is busy
 * when either set holds it.
 */
#include "recorder/store/BusyRecordings.h"

#include <QDir>
#include <QFileInfo>

QString BusyRecordings::key(const QString& path)
{
    // The cleaning is textual: a/../b.mp3 and b.mp3 agree, a symbolic link and its target do not.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void BusyRecordings::hold(int nID)
{
    std::lock_guard lock(m_mutex);
    // A set, not a count: a number held twice is free after one release.
    m_ids.insert(nID);
}

void BusyRecordings::release(int nID)
{
    std::lock_guard lock(m_mutex);
    m_ids.remove(nID);
}

void BusyRecordings::holdFile(const QString& path)
{
    const QString k = key(path);
    std::lock_guard lock(m_mutex);
    m_files.insert(k);
}

void BusyRecordings::releaseFile(const QString& path)
{
    const QString k = key(path);
    std::lock_guard lock(m_mutex);
    m_files.remove(k);
}

bool BusyRecordings::isBusy(int nID, const QString& path) const
{
    const QString k = key(path);
    std::lock_guard lock(m_mutex);
    return m_ids.contains(nID) || m_files.contains(k);
}
