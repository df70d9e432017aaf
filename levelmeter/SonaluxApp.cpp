#include "levelmeter/SonaluxApp.h"

#include "levelmeter/SonaluxDlg.h"
#include "levelmeter/WakePipe.h"
#include "platform/SingleInstance.h"

#include <memory>

CSonaluxApp::CSonaluxApp(platform::WaveInput& waveInput)
    : m_waveInput(waveInput)
{
}

void CSonaluxApp::setBoxes(const QString& first, const QHash<QString, QString>& names)
{
    m_firstBox = first;
    m_boxNames = names;
}

bool CSonaluxApp::InitInstance()
{
    // Held while the dialog runs: a later start ends even when it cannot reach the socket.
    const std::unique_ptr<platform::InstanceLock> lock
        = platform::claimFirstCopy(sonaluxPipeName(), platform::wakeUpText());
    if (!lock)
        return false;

    CSonaluxDlg dialog(m_waveInput);
    dialog.setBoxes(m_firstBox, m_boxNames);
    dialog.exec();
    return true;
}
