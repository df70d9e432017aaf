#include "recorder/station/ExitSequence.h"

#include <algorithm>

ExitSequence::ExitSequence(std::function<void()> quit)
    : m_quit(std::move(quit))
{
}

void ExitSequence::run()
{
    if (m_quitting.exchange(true))
        return;
    if (m_closeSources && m_closeSources())
        return;
    quitIfIdle();
}

void ExitSequence::begin(Work work)
{
    ++m_inFlight[std::size_t(work)];
}

void ExitSequence::end(Work work)
{
    int& count = m_inFlight[std::size_t(work)];
    if (count > 0)
        --count;
    quitIfIdle();
}

int ExitSequence::inFlight(Work work) const
{
    return m_inFlight[std::size_t(work)];
}

bool ExitSequence::isIdle() const
{
    return std::all_of(m_inFlight.begin(), m_inFlight.end(), [](int count) { return count == 0; });
}

void ExitSequence::quitIfIdle()
{
    if (m_quitting.load() && isIdle() && m_quit)
        m_quit();
}

bool ExitSequence::takeQuit()
{
    if (m_quitTaken)
        return false;
    m_quitTaken = true;
    return true;
}
