#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace platform {

// Turns the signals that ask a program to end (SIGTERM from a logout, shutdown or service
// manager; SIGINT; SIGHUP) into a Qt signal. The handler only writes the signal's number
// into a pipe; a notifier reads it on the thread that created this object.
// Thread rules: create and destroy on the GUI thread; at most one instance at a time (a
// second one watches nothing). The previous handlers come back when it is destroyed.
class ProcessSignals : public QObject {
    Q_OBJECT
public:
    explicit ProcessSignals(QObject* parent = nullptr);
    ~ProcessSignals() override;
    ProcessSignals(const ProcessSignals&) = delete;
    ProcessSignals& operator=(const ProcessSignals&) = delete;

    // False when the pipe or a handler could not be set up.
    bool isWatching() const { return m_watching; }

signals:
    // Once per signal received, on the owning thread.
    void endRequested(int signalNumber);

private:
    void drain();
    void restoreHandlers();

    bool m_watching = false;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
