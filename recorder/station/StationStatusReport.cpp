// What the station tells the archive about itself every report period (station_status): its
// version, each box's line and state, the space left for recordings, whether it stores. Kept up
// to date from the station's own signals; the archive worker sends it and adds what waits.
#include "recorder/station/Station.h"

#include <QCoreApplication>

namespace {

QString stateText(ChannelState state)
{
    switch (state) {
    case ChannelState::Disconnected:
        return QStringLiteral("lost");
    case ChannelState::Idle:
        return QStringLiteral("listening");
    case ChannelState::Recording:
        return QStringLiteral("recording");
    }
    return QStringLiteral("unknown");
}

} // namespace

void Station::startStatusReports()
{
    connect(this, &Station::channelStateChanged, this, &Station::reportStatus);
    connect(this, &Station::channelsChanged, this, &Station::reportStatus);
    connect(this, &Station::storingChanged, this, &Station::reportStatus);
    connect(this, &Station::diskStatusChanged, this, [this](const DiskStatusView& view) {
        // What the disk bar shows: the quota's room, no more than the drive has free.
        m_reportedFreeBytes = std::int64_t(view.freeMB) * 1024 * 1024;
        reportStatus();
    });
    reportStatus();
}

void Station::reportStatus()
{
    if (!m_archive)
        return;
    archive::StationReport report;
    report.version = QCoreApplication::applicationVersion();
    for (const DORA_CHANNEL_INFO_TAG& c : channels())
        report.boxes.append({ c.strName.isEmpty() ? QStringLiteral("Channel %1").arg(c.nIndex) : c.strName,
            stateText(channelState(c.nIndex)) });
    report.freeDiskBytes = m_reportedFreeBytes;
    report.storing = isStoring();
    m_archive->setReport(report);
}
