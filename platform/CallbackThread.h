#pragma once

#include "platform/MessageBoxService.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// What a wave device shares with its callback thread. The device's own state derives
// from it and guards its fields with the same mutex, so a block can move from the
// device's queue to the deliveries in one step.
// Threads: every field but callback and instance (set before the thread starts) is
// under mutex; the audio server's thread pushes deliveries, the callback thread takes them.
template <typename Block> struct CallbackQueue {
    using Callback = void (*)(void* instance, Block* block);

    Callback callback = nullptr;
    void* instance = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Block*> deliveries; // done, waiting for the callback thread
    bool inCallback = false;
    bool quit = false;
    std::thread::id callbackThread;

    bool idle() const { return deliveries.empty() && !inCallback; }
};

// Names the calling thread for the debugger and top.
void nameThisThread(const char* name);

// Reports a callback that threw; the thread goes on with the next block.
void reportCallbackThrew(const char* role);

// The device's callback thread: hands each delivered block to the owner's callback, in
// order, one at a time, until stopped with nothing left to deliver.
// Owned by the device and called from the device's calls, on any thread; waitIdle()
// never from the callback thread itself.
template <typename Block> class CallbackThread {
public:
    using Queue = CallbackQueue<Block>;

    // Throws std::system_error when no thread can be started. The thread shares the
    // queue (and whatever state holds it), so a detached thread keeps it alive.
    CallbackThread(std::shared_ptr<Queue> queue, const char* name, const char* role)
        : m_queue(std::move(queue))
    {
        std::lock_guard lock(m_queue->mutex);
        m_thread = std::thread(run, m_queue, name, role);
        m_queue->callbackThread = m_thread.get_id();
    }

    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    bool running() const { return m_thread.joinable(); }

    bool isCurrent() const { return std::this_thread::get_id() == m_queue->callbackThread; }

    // Until every delivered block has been through the callback. Not from the callback
    // thread; on the GUI thread it keeps answering message boxes, since a callback may
    // be waiting for one only that thread can show.
    void waitIdle()
    {
        if (onGuiThread()) {
            serviceWhileWaiting([this] {
                std::lock_guard lock(m_queue->mutex);
                return m_queue->idle();
            });
            return;
        }
        std::unique_lock lock(m_queue->mutex);
        m_queue->changed.wait(lock, [this] { return m_queue->idle(); });
    }

    // Ends the thread once every delivered block has been through the callback, and
    // waits for it. On the callback thread, which cannot wait for itself, it lets the
    // thread end on its own; the thread keeps the shared state alive until then.
    void end()
    {
        if (isCurrent()) {
            stop();
            m_thread.detach();
            return;
        }
        waitIdle();
        stop();
        m_thread.join();
    }

private:
    void stop()
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->quit = true;
        m_queue->changed.notify_all();
    }

    static void run(const std::shared_ptr<Queue>& queue, const char* name, const char* role)
    {
        nameThisThread(name);
        std::unique_lock lock(queue->mutex);
        for (;;) {
            queue->changed.wait(lock, [&] { return queue->quit || !queue->deliveries.empty(); });
            if (queue->deliveries.empty())
                return;
            Block* block = queue->deliveries.front();
            queue->deliveries.pop_front();
            queue->inCallback = true;
            lock.unlock();
            if (queue->callback) {
                try {
                    queue->callback(queue->instance, block);
                } catch (...) {
                    reportCallbackThrew(role);
                }
            }
            lock.lock();
            queue->inCallback = false;
            queue->changed.notify_all();
        }
    }

    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

} // namespace platform
