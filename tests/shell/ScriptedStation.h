#pragma once

#include "station/StationFixture.h"

#include "recorder/shell/MainFrame.h"

#include <memory>

namespace shelltest {

// The main window showing a station on a fresh program folder, driven through a scripted
// capture layer (see StationTest). GUI thread only.
class ScriptedStationTest : public StationTest {
protected:
    void TearDown() override
    {
        m_frame.reset();
        StationTest::TearDown();
    }

    // What start() gives the window; a test may change the members first or the result.
    virtual MainFrameSettings windowSettings();
    // The station made from settings() and its window, started as the program starts them.
    CMainFrame& start();

    // A child of the window by its object name.
    template <typename T> T* child(const char* name) const { return m_frame->findChild<T*>(QString::fromLatin1(name)); }

    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace shelltest
