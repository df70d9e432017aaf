#include "recorder/shell/QuorvanUIApp.h"

#include "platform/ProcessSignals.h"
#include "platform/SingleInstance.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/shell/AboutDialog.h"
#include "recorder/views/ViewIcons.h"

#include <QGuiApplication>

CQuorvanUIApp::CQuorvanUIApp(MainFrameSettings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

CQuorvanUIApp::~CQuorvanUIApp() = default;

bool CQuorvanUIApp::InitInstance()
{
    m_instanceLock = platform::claimFirstCopy(m_settings.pipeName, platform::wakeUpText());
    if (!m_instanceLock)
        return false;

    QCoreApplication::setApplicationName(kTitle);
    // The window hides to the tray: closing a last visible box must not end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    LoadLangFile();

    m_mainFrame = std::make_unique<CMainFrame>(m_settings);
    connect(m_mainFrame.get(), &CMainFrame::aboutRequested, this, &CQuorvanUIApp::OnAppAbout);
    connect(m_mainFrame.get(), &CMainFrame::frameClosed, this, [] { QCoreApplication::exit(0); });
    if (!m_mainFrame->Create()) {
        // Without its database the program cannot work; the box has said why.
        m_mainFrame.reset();
        m_instanceLock.reset();
        return false;
    }
    m_mainFrame->setWindowIcon(views::programIcon());
    m_mainFrame->setWindowTitle(GetLangText(QStringLiteral("MAIN_TITLE")));
    m_mainFrame->show();

    m_processSignals = std::make_unique<platform::ProcessSignals>();
    connect(m_processSignals.get(), &platform::ProcessSignals::endRequested, this, [this](int signalNumber) {
        if (!m_mainFrame || m_mainFrame->isQuitting())
            return;
        WriteLog("MAIN_MSG: Exit on signal %d", signalNumber);
        m_mainFrame->RequestExit();
    });
    return true;
}

void CQuorvanUIApp::OnAppAbout()
{
    AboutDialog dialog(m_mainFrame.get());
    dialog.exec();
}
