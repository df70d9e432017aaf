#pragma once

#include <functional>
#include <map>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace platform {

// The process's one connection to the audio server: a pa_threaded_mainloop and a
// context on it, shared by every audio class. A context that failed (the server went
// away) is replaced by a fresh one the next time someone asks for it.
//
// Threads: the mainloop thread runs every libpulse callback, with the lock held.
// Any other thread may take the lock (Lock) and then use the context and wait.
// Nothing here may be called from the mainloop thread except context()/signal().
//
// Source watches: while any is registered, every ready context is subscribed to the server's
// source events, and each watch is told (with the lock held, on the mainloop thread or on the
// thread that connects) when a source appears or goes, when the subscription starts (the list
// may have changed meanwhile) and when it lapses with its context; a lapsed watch comes back
// with the next readyContext() that reaches the server.
class PulseConnection {
public:
    static PulseConnection& instance();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the mainloop lock (recursive) for its scope.
    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // With the lock held: the context, ready; connects or reconnects first when needed.
    // nullptr when the server cannot be reached.
    pa_context* readyContext();

    // With the lock held: the current context, whatever its state (may be nullptr).
    pa_context* context() const { return m_context; }

    // With the lock held, from a thread other than the mainloop's: waits until done()
    // holds or timeoutMs passed; returns done(). Callbacks wake it with signal().
    bool wait(const std::function<bool()>& done, int timeoutMs);

    // With the lock held: waits for an operation to finish and releases it. False when it
    // could not be started (nullptr), was cancelled or timed out.
    bool finish(pa_operation* operation, int timeoutMs);

    // Wakes every wait(); for libpulse callbacks.
    void signal();

    bool usable() const { return m_mainloop != nullptr; }

    // With the lock held, from a thread other than the mainloop's. news(true): look at the
    // sources now; news(false): nothing is told until the server is reached again. It must
    // return at once, add or remove no watch and take this lock on no other thread.
    using SourceNews = std::function<void(bool watching)>;
    int addSourceWatch(SourceNews news);
    // With the lock held: no call of that watch's news follows.
    void removeSourceWatch(int id);
    // With the lock held: whether the current context tells of sources appearing and going.
    bool watchingSources() const { return m_context && m_watchedContext == m_context; }

    static constexpr int kTimeoutMs = 10000;

private:
    PulseConnection();
    ~PulseConnection() = default;

    bool connectContext();
    void dropContext();
    // With the lock held, not on the mainloop thread: subscribes the ready context when
    // watches want it and it is not yet.
    void watchSources();
    void tellSourceWatches(bool watching);

    friend struct PulseConnectionEvents;

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_context* m_watchedContext = nullptr; // subscribed to source events
    std::map<int, SourceNews> m_sourceWatches;
    int m_nextSourceWatch = 1;
};

} // namespace platform
