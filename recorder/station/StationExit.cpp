// The station's exit: the boxes close, every recording is stored, then the program may end.
#include "recorder/station/Station.h"

#include "platform/WaveInput.h"
#include "recorder/common/EventLog.h"

void Station::requestExit()
{
    m_exit.run();
}

void Station::exitWithoutConfirmation(const char* reason)
{
    if (isQuitting())
        return;
    WriteLog("MAIN_MSG: Exit without confirmation: %s", reason);
    requestExit();
}

bool Station::closeSources()
{
    m_newBoxScan.stop();
    m_boxesChanged.stop();
    m_boxWatch.reset();
    // Recycling stops first: its thread may be waiting on the GUI thread.
    if (m_quota)
        m_quota->stop();
    while (m_exit.inFlight(ExitSequence::Work::Recycling) > 0)
        m_exit.end(ExitSequence::Work::Recycling);
    emit exitStarted();
    m_reliability.onExitStarted();
    bool closing = false;
    for (const auto& channel : m_channels) {
        // Whatever else ends first, the quit waits for each open box's closing signals.
        if (channel->closeForExit()) {
            m_exit.begin(ExitSequence::Work::Closing);
            closing = true;
        }
    }
    return closing;
}

bool Station::finishExit()
{
    if (!m_exit.takeQuit())
        return false;
    for (const auto& channel : m_channels)
        channel->notices().storeChanges(m_database);
    // What the dialogs stored during the run is kept too.
    rememberSettings();
    // Every recording is stored now: the chain takes this run's and a manifest signs it.
    if (m_evidence)
        m_evidence->finish();
    WriteLog("MAIN_MSG: SYSTEM --- QUIT ---");
    return true;
}
