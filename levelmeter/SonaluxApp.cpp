#include "levelmeter/SonaluxApp.h"

#include "levelmeter/SonaluxDlg.h"
#include "levelmeter/WakePipe.h"
#include "platform/MessageBoxService.h"
#include "platform/SingleInstance.h"

CSonaluxApp::CSonaluxApp(platform::WaveInput& waveInput)
    : m_waveInput(waveInput)
{
}

bool CSonaluxApp::InitInstance()
{
    switch (platform::wakeRunningInstance(sonaluxPipeName(), wakeUpMessage())) {
    case platform::WakeResult::NoServer:
        break;
    case platform::WakeResult::Sent:
        return false;
    case platform::WakeResult::OpenFailed:
        platform::showMessageBox(QStringLiteral("未能打开管道!"));
        return false;
    case platform::WakeResult::WriteFailed:
        platform::showMessageBox(QStringLiteral("数据写入管道失败!"));
        return false;
    }

    CSonaluxDlg dialog(m_waveInput);
    dialog.exec();
    return true;
}
