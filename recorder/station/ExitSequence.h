#pragma once

#include <array>
#include <atomic>
#include <functional>

// Says when the program may quit. It counts the work still in flight (recordings being
// stored, conversions, and whatever later jobs announce) and, once the exit has been
// asked for, calls the quit notifier as soon as nothing is left. takeQuit lets the quit's
// handler run once however often it is told.
//
// Threads: GUI thread only, except isQuitting (any thread).
class ExitSequence {
public:
    // Closing: the recorder box's own closing events are still to come.
    enum class Work { Recording, Conversion, Playback, Recycling, Recovery, Closing };

    // quit: told each time nothing is left in flight during the exit; it should hand the
    // quit to the event loop rather than run it inside the call that ended the last work.
    explicit ExitSequence(std::function<void()> quit);

    // What stops new work from arriving (the recorder box, timers). Returns true when a
    // close is under way whose own events finish the exit (they call quitIfIdle).
    void setCloseSources(std::function<bool()> closeSources) { m_closeSources = std::move(closeSources); }

    // The exit without confirmation (the exit command after its box, a signal to end):
    // closes the sources and quits once nothing is in flight. Only the first call acts.
    void run();
    bool isQuitting() const { return m_quitting.load(); }

    void begin(Work work);
    // Ends one piece of work (never below zero) and quits when that was the last.
    void end(Work work);
    int inFlight(Work work) const;
    bool isIdle() const;

    // During the exit, tells the quit notifier when nothing is in flight.
    void quitIfIdle();
    // True the first time only: the quit's handler runs once.
    bool takeQuit();

private:
    const std::function<void()> m_quit;
    std::function<bool()> m_closeSources;
    std::array<int, 6> m_inFlight {};
    std::atomic<bool> m_quitting { false };
    bool m_quitTaken = false;
};
