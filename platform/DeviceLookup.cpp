/*
 * Walks the capture device list and keeps the index and identity of each match; the single lookup
 * runs the same walk and takes its first entry.
 */
#include "platform/DeviceLookup.h"

#include "platform/WaveInput.h"

namespace platform {

QList<RecorderBox> findRecorderBoxes(WaveInput& input)
{
    QList<RecorderBox> boxes;
    // Asked once: another deviceCount() could renumber the boxes already gathered.
    const int count = input.deviceCount();
    for (int i = 0; i < count; ++i) {
        const auto caps = input.deviceCaps(i);
        if (caps && caps->productName.contains(QLatin1String(kRecorderBoxName), Qt::CaseSensitive))
            boxes.append(RecorderBox { i, caps->identity });
    }
    return boxes;
}

std::optional<int> findRecorderBox(WaveInput& input)
{
    const QList<RecorderBox> boxes = findRecorderBoxes(input);
    if (boxes.isEmpty())
        return std::nullopt;
    return boxes.first().index;
}

} // namespace platform
