#include "recorder/store/RecordingRecovery.h"

RecordingRecoveryThread::RecordingRecoveryThread(std::unique_ptr<RecordingRecovery> recovery, QObject* parent)
    : QObject(parent)
    , m_recovery(std::move(recovery))
{
}

RecordingRecoveryThread::~RecordingRecoveryThread()
{
    if (m_thread.joinable()) {
        m_recovery->stop();
        m_thread.join();
    }
}

void RecordingRecoveryThread::start()
{
    if (m_thread.joinable() || !m_recovery)
        return;
    m_running = true;
    // Signals emitted on the worker are queued to this object's thread; the object outlives
    // the worker (the destructor joins it).
    m_thread = std::thread([this] {
        RecordingRecovery::Observer observer;
        observer.stored = [this](const CRecordData& record) { emit recordStored(record); };
        observer.fileChanged = [this](int nID, const QString& file) { emit recordFileChanged(nID, file); };
        observer.progress = [this](int done, int total) { emit progress(done, total); };
        const RecordingRecovery::Report report = m_recovery->run(observer);
        QMetaObject::invokeMethod(
            this,
            [this, report] {
                m_running = false;
                emit finished(report.stored, report.settled, report.movedAside, report.failed);
            },
            Qt::QueuedConnection);
    });
}
