#pragma once

#include <QSet>
#include <QString>

#include <mutex>

// Recordings that must not be removed behind their users' backs: the one playing, those being
// converted. The GUI thread holds and releases them; recycling asks before it removes a file.
// Files are compared by absolute path, so a relative and a full spelling of one file agree.
// Thread rules: every call is safe from any thread.
class BusyRecordings {
public:
    void hold(int nID);
    void release(int nID);
    void holdFile(const QString& path);
    void releaseFile(const QString& path);
    bool isBusy(int nID, const QString& path) const;

private:
    static QString key(const QString& path);

    mutable std::mutex m_mutex;
    QSet<int> m_ids;
    QSet<QString> m_files;
};
