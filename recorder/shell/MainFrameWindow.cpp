// The window side of the main window: its rows, its commands, the tray and hiding.
#include "recorder/shell/MainFrame.h"

#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "recorder/common/Guarded.h"
#include "recorder/common/LangTable.h"
#include "recorder/shell/SystemTray.h"
#include "recorder/station/Station.h"
#include "recorder/views/CFormPlayback.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/SplitterWndEx.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

constexpr int kUpperRowMin = 100;
constexpr int kPlaybackRowMin = 35;
constexpr int kStatusPanelHeight = 140;

} // namespace

// Registers the window and tray commands and builds the View menu. The tray has ids and texts of
// its own for hiding and leaving, but they run the same HideToTray and ConfirmExit as the menu
// entries.
void CMainFrame::buildCommands()
{
    const auto restore = [this] {
        CSystemTray::RestoreFromTray(this);
        showMaximized();
    };
    m_commands.add({ kCmdHideToTray, QStringLiteral("MENU_VIEW_MINISIZE"), {}, [this] { HideToTray(); } });
    m_commands.add({ kCmdExit, QStringLiteral("MENU_VIEW_EXIT"), {}, [this] { ConfirmExit(); } });
    m_commands.add({ CSystemTray::kCmdRestore, QStringLiteral("TRAY_MAXSIZE"), {}, restore });
    m_commands.add({ CSystemTray::kCmdMinimise, QStringLiteral("TRAY_MINISIZE"), {}, [this] { HideToTray(); } });
    m_commands.add({ CSystemTray::kCmdExit, QStringLiteral("TRAY_EXIT"), {}, [this] { ConfirmExit(); } });

    QMenu* view = menuBar()->addMenu(GetLangText(QStringLiteral("MENU_VIEW")));
    view->setObjectName(QStringLiteral("menuView"));
    // The menu is put together from command ids, so the commands have to be registered before this
    // call.
    m_commands.buildMenu(nullptr, view, { kCmdHideToTray, kCmdExit });
    buildStationCommands();
}

// Builds two nested vertical splitters: the status panel above the recording lists inside, and
// that pair above the playback bar outside. The order of the addWidget calls fixes the indexes
// that the stretch factors and sizes refer to.
bool CMainFrame::createLayout()
{
    m_outerSplitter = new CSplitterWndEx(Qt::Vertical, this);
    m_outerSplitter->setObjectName(QStringLiteral("outerSplitter"));
    m_innerSplitter = new CSplitterWndEx(Qt::Vertical, m_outerSplitter);
    m_innerSplitter->setObjectName(QStringLiteral("innerSplitter"));
    m_innerSplitter->setMinimumHeight(kUpperRowMin);

    m_formInfo = new CFormInfo(m_station.clock(), m_innerSplitter);
    m_formInfo->setObjectName(QStringLiteral("formInfo"));
    m_mainView = new CRFMainView(&m_lists, m_innerSplitter);
    m_mainView->setObjectName(QStringLiteral("mainView"));
    m_innerSplitter->addWidget(m_formInfo);
    m_innerSplitter->addWidget(m_mainView);
    // Extra height goes to the lists at index 1, while the status panel keeps its height. The
    // outer splitter does the same in favour of its upper row.
    m_innerSplitter->setStretchFactor(0, 0);
    m_innerSplitter->setStretchFactor(1, 1);
    m_innerSplitter->setSizes({ kStatusPanelHeight, height() });

    m_playbackBar = new CFormPlayback(m_listening, views::systemDesktop(), m_outerSplitter);
    m_playbackBar->setObjectName(QStringLiteral("playbackBar"));
    // Needs m_mainView, so the lists must have been created by now.
    m_playback.attach(m_listening, m_mainView);
    m_playbackBar->setMinimumHeight(kPlaybackRowMin);
    m_outerSplitter->addWidget(m_innerSplitter);
    m_outerSplitter->addWidget(m_playbackBar);
    m_outerSplitter->setStretchFactor(0, 1);
    m_outerSplitter->setStretchFactor(1, 0);

    // The rows are the window's to size: the operator cannot drag them.
    for (QSplitter* splitter : { m_outerSplitter, m_innerSplitter }) {
        // Without this a row could be squeezed to nothing in spite of its minimum height.
        splitter->setChildrenCollapsible(false);
        for (int i = 0; i < splitter->count(); ++i)
            splitter->handle(i)->setEnabled(false);
    }
    setCentralWidget(m_outerSplitter);

    // A play request stands for a posted message: handled once the click is done.
    connect(m_formInfo, &CFormInfo::playNoticeRequested, this,
        guarded([this](int index) { m_station.playNoticeFile(m_shownChannel, index); }), Qt::QueuedConnection);
    connect(m_formInfo, &CFormInfo::noticeOptionChanged, this,
        guarded([this](NoticeOption kind, int value) { m_station.setNoticeOption(m_shownChannel, kind, value); }));
    // m_shownChannel is what the pause shortcut, the notice requests and the notice options act
    // on. The panel is then given the volume and autoplay of the new channel, so it does not go on
    // showing those of the previous one.
    connect(m_formInfo, &CFormInfo::channelChosen, this, guarded([this](int channel) {
        m_shownChannel = channel;
        m_formInfo->SetNoticeSettings(m_station.noticeVolume(channel), m_station.noticeAutoplay(channel));
    }));
    return true;
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutRows();
}

// Also reached by a resize that comes before createLayout, when there is no splitter to size.
void CMainFrame::layoutRows()
{
    if (!m_outerSplitter)
        return;
    // The rows share what the menu, toolbar and status bar leave of the window (the splitter's
    // own height, so the bars' real heights count): the playback row keeps its fixed height.
    const int available = m_outerSplitter->height() - m_outerSplitter->handleWidth();
    // With 600 pixels available the upper row gets 565 and playback 35. With 110 the minimums win:
    // 100 and 35, more than there is, and the splitter has to fit them in.
    const int upper = std::max(kUpperRowMin, available - kPlaybackRowMin);
    m_outerSplitter->setSizes({ upper, std::max(kPlaybackRowMin, available - upper) });
}

void CMainFrame::onPipeWake()
{
    CSystemTray::RestoreFromTray(this);
    showMaximized();
}

// Both exit commands come through here; the window's close box does not, as closeEvent hides the
// window instead. Any answer but Ok leaves the station running.
void CMainFrame::ConfirmExit()
{
    const platform::MessageBoxAnswer answer
        = platform::showMessageBox(GetLangText(QStringLiteral("EXIT_MSG")), GetLangText(QStringLiteral("EXIT_TITLE")),
            platform::MessageBoxButtons::OkCancel, platform::MessageBoxIcon::Question);
    if (answer == platform::MessageBoxAnswer::Ok)
        RequestExit();
}

// The close goes through just when m_closing is set. Otherwise the event is refused first, so that
// Qt does not close the window itself, and the window is hidden.
void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The close box only hides the window: recording goes on, and the first time it says so,
    // so nobody takes a closed window for a stopped station.
    event->ignore();
    HideToTray();
    // Tested after the attempt to hide: if the window is still not hidden, nothing is said and the
    // flag stays clear, so the message can come at a later close.
    if (!m_toldKeepsRecording && isHidden()) {
        m_toldKeepsRecording = true;
        ShowTimedEvent(GetLangText(QStringLiteral("TRAY_KEEPS_RECORDING")));
    }
}

// A value in the settings overrides what the system reports about its tray.
void CMainFrame::HideToTray()
{
    CSystemTray::HideToTray(this, m_settings.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable()));
}

// Puts the station's time in front of the text, then shows it as a balloon if there is a tray and
// emits it in either case. The numbers are not padded: 5 March 2024, 09:07:02 becomes "2024-3-5
// 9:7:2", with the text on the next line.
void CMainFrame::ShowTimedEvent(const QString& text)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(m_station.clock().now());
    const QDate d = now.date();
    const QTime t = now.time();
    const QString stamp = QStringLiteral("%1-%2-%3 %4:%5:%6 \r\n")
                              .arg(d.year())
                              .arg(d.month())
                              .arg(d.day())
                              .arg(t.hour())
                              .arg(t.minute())
                              .arg(t.second());
    if (m_tray)
        m_tray->ShowEventBalloon(stamp + text);
    emit eventReported(stamp + text);
}
