#include "recorder/shell/QuorvanUIApp.h"

#include "platform/ProcessSignals.h"
#include "platform/SingleInstance.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/LanguageFiles.h"
#include "recorder/shell/AboutDialog.h"
#include "recorder/shell/PlatformLanguage.h"
#include "recorder/station/Station.h"
#include "recorder/views/ViewIcons.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSessionManager>

CQuorvanUIApp::CQuorvanUIApp(ProgramSettings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

CQuorvanUIApp::~CQuorvanUIApp() = default;

bool CQuorvanUIApp::InitInstance()
{
    m_instanceLock = platform::claimFirstCopy(m_settings.window.pipeName, platform::wakeUpText());
    if (!m_instanceLock)
        return false;

    QCoreApplication::setApplicationName(kTitle);
    // The window hides to the tray: closing a last visible box must not end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    LoadLangFile();
    completeLangTableFrom(m_settings.resourceFolder);
    // Qt's own buttons, dialogs and dates in the same language; the working folder holds the
    // shipped languages.
    followLanguageInPlatform(QStringLiteral("."));

    if (!m_settings.station.desktop) {
        m_desktop = std::make_unique<DesktopIntegration>();
        m_settings.station.desktop = m_desktop.get();
    }
    m_station = std::make_unique<Station>(m_settings.station);
    m_mainFrame = std::make_unique<CMainFrame>(*m_station, m_settings.window);
    connect(m_mainFrame.get(), &CMainFrame::aboutRequested, this, &CQuorvanUIApp::OnAppAbout);
    connect(m_mainFrame.get(), &CMainFrame::frameClosed, this, [this] {
        m_frameClosed = true;
        QCoreApplication::exit(0);
    });
    if (!m_mainFrame->Create()) {
        // Without its database the program cannot work; the box has said why.
        m_mainFrame.reset();
        m_station.reset();
        m_instanceLock.reset();
        return false;
    }
    m_mainFrame->setWindowIcon(views::programIcon());
    m_mainFrame->setWindowTitle(GetLangText(QStringLiteral("MAIN_TITLE")));
    m_mainFrame->show();

    m_processSignals = std::make_unique<platform::ProcessSignals>();
    connect(m_processSignals.get(), &platform::ProcessSignals::endRequested, this, [this](int signalNumber) {
        if (!m_mainFrame || m_station->isQuitting())
            return;
        WriteLog("MAIN_MSG: Exit on signal %d", signalNumber);
        m_mainFrame->ExitWithoutConfirmation("signal");
    });
    // The session's end asks first, then may end the program: the calls are stored on the ask.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (m_mainFrame)
                m_mainFrame->ExitWithoutConfirmation("session end");
        });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { finishBeforeQuit(); });
    return true;
}

void CQuorvanUIApp::finishBeforeQuit()
{
    // The event loop ended without the window's own exit (a quit from outside): run that exit
    // here, bounded, so the running call is stored before the program ends.
    if (!m_mainFrame || m_frameClosed)
        return;
    m_mainFrame->ExitWithoutConfirmation("quit");
    const auto limit = m_settings.station.reliability.exitConversionLimit + std::chrono::seconds(5);
    QElapsedTimer waited;
    waited.start();
    while (!m_frameClosed && waited.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void CQuorvanUIApp::OnAppAbout()
{
    AboutDialog dialog(m_mainFrame.get(), m_station->evidenceKeyId(), m_station->evidenceFingerprint());
    dialog.exec();
}
