/*
 * Fills a status bar with the station's panes and places two progress bars in them.
 * buildStationPanes() goes from left to right, one index at a time. A text pane that cannot be
 * inserted is passed over silently, while a failed bar pane ends the build through
 * insertOrComplain(), so the caller must expect null pointers in the result.
 */
#include "recorder/views/StationStatusPanes.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/LangTable.h"
#include "recorder/views/ExtStatusBarProgressCtrl.h"
#include "recorder/views/ExtStatusControlBar.h"

namespace {

// On false the operator has already been told, so the caller only has to stop.
bool insertOrComplain(CExtStatusControlBar& bar, int id, int index)
{
    if (bar.InsertPane(id, index))
        return true;
    platform::showMessageBox(
        QStringLiteral("Pane index out of range\nor pane with same ID already exists in the status bar"), {},
        platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Critical);
    return false;
}

CExtStatusBarProgressCtrl* makeBar(CExtStatusControlBar& bar, const char* name)
{
    auto* progress = new CExtStatusBarProgressCtrl(&bar);
    progress->setObjectName(QLatin1String(name));
    progress->setRange(0, 10);
    progress->setStep(1);
    return progress;
}

} // namespace

QString stationDiskPaneTitle()
{
    return QStringLiteral("  ") + GetLangText(QStringLiteral("STATUS_DISKSPACE")) + u' ';
}

// Green shares the last return, which also serves a value outside the enumeration.
QColor diskBarColour(DiskBarLevel level)
{
    switch (level) {
    case DiskBarLevel::Yellow:
        return { 255, 255, 0 };
    case DiskBarLevel::Red:
        return { 255, 51, 0 };
    case DiskBarLevel::Green:
        break;
    }
    return { 0, 153, 0 };
}

StationStatusBars buildStationPanes(CExtStatusControlBar& bar)
{
    StationStatusBars bars;
    bar.setMinimumHeight(kStatusBarMinHeight);

    if (bar.InsertPane(kPaneBlank, 0))
        bar.ResizePane(0, 100);
    if (bar.InsertPane(kPaneRecycleText, 1))
        bar.ResizePane(1, 100);

    // Stopping here leaves both pointers null; stopping at the disk bar leaves only that one null.
    if (!insertOrComplain(bar, kPaneRecycleBar, 2))
        return bars;
    bars.recycle = makeBar(bar, "recycleBar");
    bars.recycle->setValue(0);
    bar.setPaneStyle(2, CExtStatusControlBar::kPaneStretch);
    bar.AttachPaneControl(bars.recycle, kPaneRecycleBar);

    if (bar.InsertPane(kPaneDiskText, 3)) {
        bar.ResizePane(3, 170);
        bar.setPaneText(3, stationDiskPaneTitle());
    }

    if (!insertOrComplain(bar, kPaneDiskBar, 4))
        return bars;
    bars.disk = makeBar(bar, "diskBar");
    bars.disk->setSmooth(true);
    // Half of the 0 to 10 range set by makeBar().
    bars.disk->setValue(5);
    bar.ResizePane(4, 70);
    bar.AttachPaneControl(bars.disk, kPaneDiskBar);
    bars.disk->setBackgroundColor(Qt::white);
    // The same colour as diskBarColour() gives for Green.
    bars.disk->setBarColor(QColor(0, 153, 0));
    return bars;
}
