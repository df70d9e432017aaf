#include "recorder/archive/ArchiveBrowser.h"

#include "recorder/archive/ArchiveClient.h"

#include <QTemporaryFile>
#include <QThread>

namespace archive {

ArchiveBrowser::ArchiveBrowser(QString connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_thread(new QThread)
    , m_context(new QObject)
{
    m_thread->setObjectName(QStringLiteral("archive browser"));
    m_context->moveToThread(m_thread);
    m_thread->start();
}

ArchiveBrowser::~ArchiveBrowser()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_client)
            m_client->interrupt();
    }
    // Queued work still waiting runs against an interrupted client and ends at once.
    QMetaObject::invokeMethod(m_context, [this] {
        delete m_context;
        m_context = nullptr;
        m_thread->quit();
    });
    m_thread->wait();
    delete m_thread;
    std::lock_guard lock(m_mutex);
    m_client.reset();
}

ArchiveClient* ArchiveBrowser::client(QString& problem)
{
    std::unique_lock lock(m_mutex);
    if (m_client && m_client->isOpen())
        return m_client.get();
    if (!m_client) {
        m_client = std::make_unique<ArchiveClient>();
        m_client->setTimeouts(m_timeouts);
    }
    ArchiveClient* c = m_client.get();
    lock.unlock();
    if (!c->open(m_connection, ArchiveClient::Purpose::Search)) {
        problem = c->lastError().text;
        return nullptr;
    }
    return c;
}

int ArchiveBrowser::search(const SearchCriteria& criteria)
{
    const int request = ++m_requests;
    QMetaObject::invokeMethod(m_context, [this, request, criteria] {
        QString problem;
        QList<ArchivedRecording> found;
        // A connection lost since the last request is opened again once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            problem.clear();
            ArchiveClient* c = client(problem);
            if (!c)
                break;
            if (const auto result = c->search(criteria)) {
                found = *result;
                break;
            }
            problem = c->lastError().text;
            if (!c->lastError().unreachable)
                break;
        }
        emit searched(request, found, problem);
    });
    return request;
}

int ArchiveBrowser::fetch(const RecordingKey& key)
{
    const int request = ++m_requests;
    QMetaObject::invokeMethod(m_context, [this, request, key] {
        QString problem;
        std::shared_ptr<QTemporaryFile> file;
        for (int attempt = 0; attempt < 2; ++attempt) {
            problem.clear();
            ArchiveClient* c = client(problem);
            if (!c)
                break;
            if (std::unique_ptr<QTemporaryFile> fetched = c->fetchAudio(key)) {
                // Its holders live on the browser's owner's thread.
                fetched->moveToThread(thread());
                file = std::move(fetched);
                break;
            }
            problem = c->lastError().text;
            if (!c->lastError().unreachable)
                break;
        }
        emit fetched(request, file, problem);
    });
    return request;
}

} // namespace archive
