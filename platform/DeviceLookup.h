#pragma once

#include <optional>

namespace platform {

class WaveInput;

// The recorder box as every program of the station knows it: the capture device whose
// description holds this text (case-sensitive).
inline constexpr char kRecorderBoxName[] = "USB Audio Device";

// Takes a fresh device list and returns the index of the first device whose description
// contains kRecorderBoxName; a device whose description cannot be read is skipped.
// Any thread, like the WaveInput calls it makes.
std::optional<int> findRecorderBox(WaveInput& input);

} // namespace platform
