/*
 * Keeps one libpulse context on a threaded mainloop and lets other threads use it as if its calls
 * were synchronous. A caller takes a Lock, gets a connected context from readyContext(), starts an
 * operation and passes it to finish(), which sleeps in wait() until a callback on the mainloop
 * thread signals or a timer fires. Each sleep gives up the lock, so m_context may have changed
 * afterwards and is checked again. Source watches depend on m_watchedContext, the context whose
 * subscription succeeded; they are told when it fails or is dropped.
 */
#include "platform/PulseConnection.h"

#include "platform/PulseIdentity.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <cstdio>

namespace platform {

// The context's callbacks, on the mainloop thread with the lock held.
struct PulseConnectionEvents {
    static void contextStateChanged(pa_context* context, void* userdata)
    {
        auto* connection = static_cast<PulseConnection*>(userdata);
        // A failed context is not released here; it stays in m_context until readyContext() finds
        // it bad and drops it.
        if (context == connection->m_watchedContext && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            connection->m_watchedContext = nullptr;
            connection->tellSourceWatches(false);
        }
        connection->signal();
    }

    static void subscriptionEvent(
        pa_context* context, pa_subscription_event_type_t event, std::uint32_t, void* userdata)
    {
        auto* connection = static_cast<PulseConnection*>(userdata);
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A source's changes (its volume, its state) say nothing about which boxes there are.
        if (context == connection->m_watchedContext && facility == PA_SUBSCRIPTION_EVENT_SOURCE
            && (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE))
            connection->tellSourceWatches(true);
    }
};

namespace {

void operationStateChanged(pa_operation*, void* userdata)
{
    static_cast<PulseConnection*>(userdata)->signal();
}

// Lives on the stack of wait(), which frees the time event before it returns, so the callback
// cannot reach a dead timer.
struct WaitTimer {
    pa_threaded_mainloop* mainloop = nullptr;
    bool fired = false;
};

void waitTimerFired(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata)
{
    auto* timer = static_cast<WaitTimer*>(userdata);
    timer->fired = true;
    pa_threaded_mainloop_signal(timer->mainloop, 0);
}

} // namespace

PulseConnection& PulseConnection::instance()
{
    // Never destroyed: streams of other static objects may still be torn down at exit,
    // and the mainloop thread must outlive them.
    static PulseConnection* connection = new PulseConnection;
    return *connection;
}

PulseConnection::PulseConnection()
{
    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    if (!mainloop) {
        std::fprintf(stderr, "audio: cannot create the PulseAudio mainloop\n");
        return;
    }
    pa_threaded_mainloop_set_name(mainloop, "pulse-mainloop");
    if (pa_threaded_mainloop_start(mainloop) < 0) {
        std::fprintf(stderr, "audio: cannot start the PulseAudio mainloop thread\n");
        pa_threaded_mainloop_free(mainloop);
        return;
    }
    // Set only once the thread runs, so a null m_mainloop marks the connection unusable: Lock and
    // signal() then do nothing and readyContext() returns nullptr.
    m_mainloop = mainloop;
}

PulseConnection::Lock::Lock(PulseConnection& connection)
    : m_mainloop(connection.m_mainloop)
{
    if (m_mainloop)
        pa_threaded_mainloop_lock(m_mainloop);
}

PulseConnection::Lock::~Lock()
{
    if (m_mainloop)
        pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseConnection::signal()
{
    if (m_mainloop)
        pa_threaded_mainloop_signal(m_mainloop, 0);
}

void PulseConnection::dropContext()
{
    if (!m_context)
        return;
    if (m_context == m_watchedContext) {
        // Cleared before the news goes out, so watchingSources() already answers false to a watch
        // that asks.
        m_watchedContext = nullptr;
        tellSourceWatches(false);
    }
    // Disconnecting changes the context's state, which would call contextStateChanged for a
    // context being let go, so the callbacks come off first.
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

pa_context* PulseConnection::readyContext()
{
    if (!m_mainloop || pa_threaded_mainloop_in_thread(m_mainloop))
        return nullptr;
    // Waiting releases the lock: another thread may start, finish or replace a connection
    // meanwhile, so the state is looked at afresh after every wait.
    for (int round = 0; round < 3; ++round) {
        if (m_context) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) {
                watchSources();
                // watchSources() may have waited for its subscription, so the context can be gone
                // or failed by now; the next round then starts over.
                if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
                    return m_context;
                continue;
            }
            if (!PA_CONTEXT_IS_GOOD(state))
                dropContext();
        }
        if (!m_context && !connectContext())
            return nullptr;

        // Ours or another thread's connection attempt: wait for it on a reference of our own.
        pa_context* context = pa_context_ref(m_context);
        wait(
            [context] {
                const pa_context_state_t state = pa_context_get_state(context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            kTimeoutMs);
        const bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
        // Compared while our reference still keeps the old context in memory, so a new one cannot
        // sit at the same address and pass for it.
        const bool current = context == m_context;
        pa_context_unref(context);
        if (current) {
            if (!ready) {
                dropContext(); // failed or timed out: the server is not there
                return nullptr;
            }
            watchSources();
            if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
                return m_context;
        }
    }
    // Three rounds passed in which the context was replaced or lost during a wait; giving up here
    // keeps the caller from looping without end.
    return nullptr;
}

bool PulseConnection::connectContext()
{
    pa_context* context = newPulseContext(pa_threaded_mainloop_get_api(m_mainloop), currentPulseClientIdentity());
    if (!context)
        return false;
    // Stored before connecting, so that dropContext() can release it when the connect call fails.
    m_context = context;
    pa_context_set_state_callback(context, PulseConnectionEvents::contextStateChanged, this);
    // No autospawn: a missing server is a missing device, not something to start.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    return true;
}

bool PulseConnection::wait(const std::function<bool()>& done, int timeoutMs)
{
    // Tested before anything else, so a condition that already holds succeeds even on the mainloop
    // thread or without a mainloop.
    if (done())
        return true;
    if (!m_mainloop || pa_threaded_mainloop_in_thread(m_mainloop))
        return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop);
    WaitTimer timer { m_mainloop, false };
    timeval deadline {};
    pa_gettimeofday(&deadline);
    // With kTimeoutMs, 10000 ms becomes a deadline 10,000,000 microseconds from now.
    pa_timeval_add(&deadline, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* event = api->time_new(api, &deadline, waitTimerFired, &timer);
    if (!event)
        return false;
    // A signal wakes every waiter, whatever it was sent for, so the condition is tested again
    // after each one.
    while (!done() && !timer.fired)
        pa_threaded_mainloop_wait(m_mainloop);
    api->time_free(event);
    return done();
}

bool PulseConnection::finish(pa_operation* operation, int timeoutMs)
{
    if (!operation)
        return false;
    pa_operation_set_state_callback(operation, operationStateChanged, this);
    const bool ended
        = wait([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutMs);
    // A timed-out operation must not call back later: its userdata may be a local of the caller,
    // as subscribed is in watchSources().
    if (!ended)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

int PulseConnection::addSourceWatch(SourceNews news)
{
    const int id = m_nextSourceWatch++;
    m_sourceWatches.emplace(id, std::move(news));
    return id;
}

void PulseConnection::removeSourceWatch(int id)
{
    m_sourceWatches.erase(id);
}

void PulseConnection::watchSources()
{
    if (m_sourceWatches.empty() || !m_context || m_watchedContext == m_context)
        return;
    pa_context* context = m_context;
    // Until m_watchedContext is set below, subscriptionEvent ignores what arrives; the news(true)
    // sent at the end makes up for those events.
    pa_context_set_subscribe_callback(context, PulseConnectionEvents::subscriptionEvent, this);
    int subscribed = 0;
    pa_operation* operation = pa_context_subscribe(
        context, PA_SUBSCRIPTION_MASK_SOURCE,
        [](pa_context*, int success, void* userdata) { *static_cast<int*>(userdata) = success; }, &subscribed);
    // Waiting releases the lock: the context may have been replaced meanwhile.
    if (!finish(operation, kTimeoutMs) || !subscribed || context != m_context)
        return; // not watched: the watches' owners go on looking for themselves
    m_watchedContext = context;
    tellSourceWatches(true);
}

void PulseConnection::tellSourceWatches(bool watching)
{
    // A watch added or removed from inside news would change the map during this walk, and erasing
    // the current entry would break it.
    for (const auto& [id, news] : m_sourceWatches)
        news(watching);
}

} // namespace platform
