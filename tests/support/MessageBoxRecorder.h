/*
 * Stands in for the message box presenter so that a test never waits for a user. The scoped class
 * creates a recorder, installs it and puts the former presenter back at the end of its life; in
 * between, the test reaches the recorder through the scoped object to read requests or change the
 * answer. A mutex guards the recorder's state, so boxes may be presented on other threads than the
 * test's.
 */
#pragma once

#include "platform/MessageBoxService.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace testsupport {

// Answers every box at once with a preset answer and keeps what was asked.
class MessageBoxRecorder final : public platform::MessageBoxPresenter {
public:
    explicit MessageBoxRecorder(platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::Ok)
        : m_answer(answer)
    {
    }

    platform::MessageBoxAnswer present(const platform::MessageBoxRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        return m_answer;
    }

    // Returns a copy in the order the boxes were presented; later boxes don't change it.
    QStringList texts() const
    {
        std::lock_guard lock(m_mutex);
        QStringList result;
        for (const auto& r : m_requests)
            result << r.text;
        return result;
    }

    std::vector<platform::MessageBoxRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Applies to boxes presented from now on; requests already kept stay in the list.
    void setAnswer(platform::MessageBoxAnswer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<platform::MessageBoxRequest> m_requests;
    platform::MessageBoxAnswer m_answer;
};

// Installs a recorder for the scope of a test and restores the previous presenter.
class ScopedMessageBoxRecorder {
public:
    explicit ScopedMessageBoxRecorder(platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::Ok)
        : m_recorder(std::make_shared<MessageBoxRecorder>(answer))
        , m_previous(platform::setMessageBoxPresenter(m_recorder))
    {
    }
    // Nested recorders have to end in reverse order, or an outer one's presenter would be put back
    // too late.
    ~ScopedMessageBoxRecorder() { platform::setMessageBoxPresenter(m_previous); }
    MessageBoxRecorder& operator*() const { return *m_recorder; }
    MessageBoxRecorder* operator->() const { return m_recorder.get(); }

private:
    // Must stay declared before m_previous: members are initialised in this order, and
    // initialising m_previous installs this recorder.
    std::shared_ptr<MessageBoxRecorder> m_recorder;
    std::shared_ptr<platform::MessageBoxPresenter> m_previous;
};

} // namespace testsupport
