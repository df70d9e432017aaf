/*
 * Lets any thread show a message box while the presenter runs on the GUI thread. A call on that
 * thread presents directly; a worker queues its request, wakes the GUI thread and sleeps until the
 * answer is stored. A GUI thread that must itself wait for a worker does so through
 * serviceWhileWaiting(), which empties the same queue, so a worker's box does not deadlock the
 * two. One mutex guards the queue, the answers, the presenters and the beep, and is released while
 * a presenter or the beep runs.
 */
#include "platform/MessageBoxService.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Without windows: the box goes to standard error and is answered Ok (No to a question).
class ConsolePresenter final : public MessageBoxPresenter {
public:
    MessageBoxAnswer present(const MessageBoxRequest& request) override
    {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(request.caption), qUtf8Printable(request.text));
        return request.buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
    }
};

// Shared by the waiting worker and the GUI thread. The answer fields are touched only under the
// hub's mutex; the request no longer changes once queued, so it is presented without the lock.
struct PendingBox {
    MessageBoxRequest request;
    MessageBoxAnswer answer = MessageBoxAnswer::Ok;
    bool answered = false;
};

class MessageBoxHub {
public:
    static MessageBoxHub& instance()
    {
        static MessageBoxHub hub;
        return hub;
    }

    std::shared_ptr<MessageBoxPresenter> presenter()
    {
        std::lock_guard lock(m_mutex);
        return m_presenter;
    }

    std::shared_ptr<MessageBoxPresenter> setPresenter(std::shared_ptr<MessageBoxPresenter> presenter)
    {
        std::lock_guard lock(m_mutex);
        // Returned so that the caller can put it back later; a null presenter selects the default.
        auto previous = m_presenter;
        m_presenter = presenter ? std::move(presenter) : m_default;
        return previous;
    }

    void setDefault(std::shared_ptr<MessageBoxPresenter> presenter)
    {
        std::lock_guard lock(m_mutex);
        // Compared before m_default changes. With a presenter P set explicitly, a new default Q
        // leaves P in use, and a later setPresenter(nullptr) switches to Q.
        if (m_presenter == m_default)
            m_presenter = presenter;
        m_default = std::move(presenter);
    }

    void setBeep(std::function<void()> beep)
    {
        std::lock_guard lock(m_mutex);
        m_beep = std::move(beep);
    }

    void beep()
    {
        std::function<void()> beep;
        {
            std::lock_guard lock(m_mutex);
            // Called from a copy after unlocking, so the function may itself call the hub without
            // locking the mutex twice.
            beep = m_beep;
        }
        if (beep)
            beep();
    }

    MessageBoxAnswer askFromWorker(const MessageBoxRequest& request)
    {
        auto pending = std::make_shared<PendingBox>();
        pending->request = request;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(pending);
        }
        // Two wake-ups for two states of the GUI thread: this one reaches it inside
        // waitServicing(), the queued call below reaches it in its event loop. Whichever comes
        // second finds the queue empty and returns.
        m_changed.notify_all();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { MessageBoxHub::instance().answerQueued(); }, Qt::QueuedConnection);
        std::unique_lock lock(m_mutex);
        // The condition variable is shared by all waiters, so a wake-up may be for another box;
        // only this request's own flag ends the wait.
        m_changed.wait(lock, [&] { return pending->answered; });
        return pending->answer;
    }

    // GUI thread: present every queued request.
    void answerQueued()
    {
        for (;;) {
            std::shared_ptr<PendingBox> pending;
            std::shared_ptr<MessageBoxPresenter> current;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty())
                    return;
                // Taken off the queue before it is shown, so a nested answerQueued(), should the
                // presenter run an event loop, cannot show it again.
                pending = m_queue.front();
                m_queue.pop_front();
                current = m_presenter;
            }
            const MessageBoxAnswer answer = current->present(pending->request);
            {
                std::lock_guard lock(m_mutex);
                pending->answer = answer;
                pending->answered = true;
            }
            // Wakes every waiter, since notify_one could pick a worker whose box is still open.
            m_changed.notify_all();
        }
    }

    void waitServicing(const std::function<bool()>& finished)
    {
        while (!finished()) {
            answerQueued();
            std::unique_lock lock(m_mutex);
            // Nothing signals that finished() has turned true, so it is polled at least every 5 ms
            // while no box is open. A request queued since answerQueued() returned ends the wait
            // at once.
            m_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_queue.empty(); });
        }
    }

private:
    MessageBoxHub()
        : m_default(std::make_shared<ConsolePresenter>())
        , m_presenter(m_default)
    {
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<PendingBox>> m_queue;
    // Must stay declared before m_presenter, which the constructor initialises from it.
    std::shared_ptr<MessageBoxPresenter> m_default;
    std::shared_ptr<MessageBoxPresenter> m_presenter;
    std::function<void()> m_beep;
};

} // namespace

bool onGuiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

MessageBoxAnswer showMessageBox(const MessageBoxRequest& request)
{
    // Without an application there is no event loop to empty the queue, so the text is printed
    // here and the presenter is not asked.
    if (!QCoreApplication::instance()) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(request.caption), qUtf8Printable(request.text));
        return MessageBoxAnswer::Ok;
    }
    if (onGuiThread())
        return MessageBoxHub::instance().presenter()->present(request);
    return MessageBoxHub::instance().askFromWorker(request);
}

MessageBoxAnswer showMessageBox(
    const QString& text, const QString& caption, MessageBoxButtons buttons, MessageBoxIcon icon)
{
    return showMessageBox(MessageBoxRequest { text, caption, buttons, icon });
}

void serviceWhileWaiting(const std::function<bool()>& finished)
{
    if (onGuiThread()) {
        MessageBoxHub::instance().waitServicing(finished);
        return;
    }
    // Other threads only poll: presenting queued boxes is left to the GUI thread.
    while (!finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::shared_ptr<MessageBoxPresenter> setMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter)
{
    return MessageBoxHub::instance().setPresenter(std::move(presenter));
}

void setDefaultMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter)
{
    MessageBoxHub::instance().setDefault(std::move(presenter));
}

void postMessageBox(const MessageBoxRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        showMessageBox(request);
        return;
    }
    // Queued even when called on the GUI thread, so the box opens after control returns to the
    // event loop. The request is copied because the caller's may be gone by then, and the answer
    // is dropped.
    QMetaObject::invokeMethod(
        app, [request] { showMessageBox(request); }, Qt::QueuedConnection);
}

void setBeep(std::function<void()> beep)
{
    MessageBoxHub::instance().setBeep(std::move(beep));
}

void beep()
{
    MessageBoxHub::instance().beep();
}

} // namespace platform
