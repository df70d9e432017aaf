#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace platform {

class WaveInput;

// The recorder box as every program of the station knows it: the capture device whose
// description holds this text (case-sensitive).
inline constexpr char kRecorderBoxName[] = "USB Audio Device";

// One recorder box as the capture device list shows it now.
struct RecorderBox {
    int index = 0; // in the list of the last deviceCount()
    QString identity; // see WaveDeviceCaps::identity
};

// Takes a fresh device list and returns every device whose description contains
// kRecorderBoxName, in list order; a device whose description cannot be read is skipped.
// Any thread, like the WaveInput calls it makes.
QList<RecorderBox> findRecorderBoxes(WaveInput& input);

// The first of them.
std::optional<int> findRecorderBox(WaveInput& input);

} // namespace platform
