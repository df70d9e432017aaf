#include "ScriptedStation.h"

#include <QCoreApplication>

namespace shelltest {

MainFrameSettings ScriptedStationTest::windowSettings()
{
    MainFrameSettings s;
    s.pipeName = QStringLiteral("\\\\.\\Pipe\\ShellTest%1").arg(QCoreApplication::applicationPid());
    return s;
}

CMainFrame& ScriptedStationTest::start()
{
    m_frame.reset();
    m_station = std::make_unique<Station>(settings());
    m_current = m_station.get();
    m_frame = std::make_unique<CMainFrame>(*m_station, windowSettings());
    EXPECT_TRUE(m_frame->Create());
    m_frame->show();
    return *m_frame;
}

} // namespace shelltest
