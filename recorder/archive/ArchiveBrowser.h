#pragma once

#include "recorder/archive/ArchiveRecording.h"
#include "recorder/archive/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class QTemporaryFile;
class QThread;

namespace archive {

class ArchiveClient;

// The search dialog's and the playback bar's way into the archive: searches and fetches run on
// a thread of its own, one after the other, so the window never waits for the server. It
// connects for searching (a read replica when the connection string lists one) and again
// after a lost connection.
// Threads: made, called and destroyed on one thread (the GUI thread); the answers arrive there
// as queued signals. Destroying it cuts short what runs; no answer comes after that.
class ArchiveBrowser : public QObject {
    Q_OBJECT
public:
    explicit ArchiveBrowser(QString connection, QObject* parent = nullptr);
    ~ArchiveBrowser() override;
    ArchiveBrowser(const ArchiveBrowser&) = delete;
    ArchiveBrowser& operator=(const ArchiveBrowser&) = delete;

    void setTimeouts(PgConnection::Timeouts timeouts) { m_timeouts = timeouts; }

    // Each request's number comes back with its answer.
    int search(const SearchCriteria& criteria);
    int fetch(const RecordingKey& key);

signals:
    // problem is empty on success.
    void searched(int request, const QList<archive::ArchivedRecording>& found, const QString& problem);
    // The audio in a temporary file (named with its format's extension), removed when the last
    // holder lets go of it: keep it while it plays. Null with a problem on failure.
    void fetched(int request, std::shared_ptr<QTemporaryFile> file, const QString& problem);

private:
    // On the browser's thread: an open client, or null with the problem.
    ArchiveClient* client(QString& problem);

    const QString m_connection;
    PgConnection::Timeouts m_timeouts;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr; // lives on m_thread; the work is queued to it
    int m_requests = 0;
    std::mutex m_mutex; // guards m_client's pointer for interrupting from the owner's thread
    std::unique_ptr<ArchiveClient> m_client;
};

} // namespace archive
