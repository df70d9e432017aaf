/*
 * Turns the station's reports on disk use, recycling and the central archive into texts, bar
 * positions and pane widths of the status bar. create builds the bar and its panes and has to come
 * first; until then the reports find no bar and change nothing. Recycling runs from started
 * through steps to finished, sharing one progress bar and one pane. An archive report goes to
 * showArchiveWaiting unless the archive is out of reach, which gets a text of its own.
 */
#include "recorder/shell/MainStatusBar.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/ExtStatusBarProgressCtrl.h"
#include "recorder/views/ExtStatusControlBar.h"
#include "recorder/views/StationStatusPanes.h"

#include <QColor>
#include <QDateTime>
#include <QFontMetrics>
#include <QMainWindow>

#include <algorithm>

void MainStatusBar::create(QMainWindow* window)
{
    m_bar = new CExtStatusControlBar(window);
    m_bar->setObjectName(QStringLiteral("statusBar"));
    m_bar->setIndicators({ CExtStatusControlBar::kIndicatorCaps });
    m_bars = buildStationPanes(*m_bar);
    // The window takes ownership of the bar here; m_bar is a plain pointer and must not be deleted
    // by this class.
    window->setStatusBar(m_bar);
}

// An empty result can mean no bar, no such pane or a blank pane; the caller cannot tell these
// apart.
QString MainStatusBar::paneText(int index) const
{
    const std::optional<CExtStatusControlBar::Pane> pane = m_bar ? m_bar->ReadPane(index) : std::nullopt;
    return pane ? pane->text : QString();
}

void MainStatusBar::showDiskStatus(const DiskStatusView& view)
{
    // A report over the quota leaves the pane and the bar as the last one set them.
    if (!m_bar || view.overQuota)
        return;
    if (CExtStatusBarProgressCtrl* disk = m_bars.disk) {
        // The figures are unsigned 32-bit and the bar takes int, so both are capped: 3,000,000,000
        // MB becomes 2,147,483,647 instead of turning negative.
        disk->setRange(0, int(std::min<std::uint32_t>(view.quotaMB, INT_MAX)));
        disk->setValue(int(std::min<std::uint32_t>(view.usedMB, INT_MAX)));
        disk->setBackgroundColor(kDiskBarBackground);
        disk->setBarColor(diskBarColour(view.level));
    }
    m_bar->setPaneText(kDiskPaneIndex,
        diskStatusText(
            GetLangText(QStringLiteral("STATUS_FREESPACE")), view, GetLangText(QStringLiteral("STATUS_USEDSPACE"))));
}

void MainStatusBar::showRecyclingStarted()
{
    if (!m_bar)
        return;
    showRecycleText(QStringLiteral("    ") + GetLangText(QStringLiteral("STATUS_RECYCLING")));
    if (m_bars.recycle) {
        m_bars.recycle->setRange(0, 100);
        m_bars.recycle->setValue(0);
    }
}

void MainStatusBar::stepRecycling()
{
    if (m_bars.recycle)
        m_bars.recycle->stepIt();
}

void MainStatusBar::showRecyclingFinished()
{
    if (!m_bar)
        return;
    if (m_bars.recycle)
        m_bars.recycle->setValue(0);
    showRecycleText(QStringLiteral("   ") + GetLangText(QStringLiteral("STATUS_RECYCLED")));
}

void MainStatusBar::showRecycleText(const QString& text)
{
    // A text 150 pixels wide gives a pane of 158, one of 60 pixels still gets 100.
    m_bar->setPaneText(kRecyclePaneIndex, text);
    // Its 100 pixels at least, and as wide as the text: the recycling bar beside it stretches.
    m_bar->ResizePane(kRecyclePaneIndex, std::max(kRecyclePaneWidth, m_bar->fontMetrics().horizontalAdvance(text) + 8));
}

void MainStatusBar::showArchiveStatus(const ArchiveStatus& status, std::int64_t now)
{
    if (!m_bar)
        return;
    if (status.waiting < 0 || status.reachable) {
        // Clears the reason left from an earlier outage, which would otherwise stay as the tooltip
        // of a working archive.
        m_bar->setPaneToolTip(kArchivePaneIndex, {});
        showArchiveWaiting(status.waiting);
        return;
    }
    const QDateTime since = QDateTime::fromSecsSinceEpoch(status.since);
    // Compares calendar days, not elapsed hours: an outage since 23:50 shows its full date at
    // 00:10, though it is twenty minutes old.
    const QString when = since.date() == QDateTime::fromSecsSinceEpoch(now).date()
        ? since.toString(QStringLiteral("HH:mm"))
        : since.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString text = GetLangText(
        status.refusing ? QStringLiteral("STATUS_ARCHIVE_REFUSING") : QStringLiteral("STATUS_ARCHIVE_UNREACHABLE"))
                             .arg(when)
                             .arg(status.waiting);
    m_bar->setPaneText(kArchivePaneIndex, text);
    // The pane says since when and how many recordings wait; the reason is left to the tooltip.
    m_bar->setPaneToolTip(kArchivePaneIndex, status.problem);
    m_bar->ResizePane(kArchivePaneIndex, std::max(100, m_bar->fontMetrics().horizontalAdvance(text) + 12));
}

void MainStatusBar::showArchiveWaiting(int recordings)
{
    if (!m_bar)
        return;
    // A negative count keeps the text empty, zero says that all is sent, and a positive count is
    // put into the waiting text.
    QString text;
    if (recordings > 0)
        text = GetLangText(QStringLiteral("STATUS_ARCHIVE_WAITING")).arg(recordings);
    else if (recordings == 0)
        text = GetLangText(QStringLiteral("STATUS_ARCHIVE_SENT"));
    m_bar->setPaneText(kArchivePaneIndex, text);
    // The pane is blank and narrow without an archive.
    m_bar->ResizePane(kArchivePaneIndex, std::max(100, m_bar->fontMetrics().horizontalAdvance(text) + 12));
}
