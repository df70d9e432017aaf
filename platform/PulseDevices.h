#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A capture source or playback sink as the audio server names and describes it.
struct PulseDevice {
    std::uint32_t index = 0;
    std::string name;
    QString description;
    // What names the hardware across replugs and restarts: its bus path or serial where the
    // server reports one (real USB devices), else the device's own name.
    QString identity;
};

enum class PulseDeviceKind { Source, Sink };

// The server's devices of one kind, in index order, as last listed; monitors of sinks
// are not sources. Thread of this object: any; the list is locked.
class PulseDeviceList {
public:
    explicit PulseDeviceList(PulseDeviceKind kind)
        : m_kind(kind)
    {
    }

    // Lists the devices afresh; an incomplete answer leaves the list empty.
    int refresh();
    std::optional<PulseDevice> at(int index) const;

private:
    const PulseDeviceKind m_kind;
    mutable std::mutex m_mutex;
    std::vector<PulseDevice> m_devices;
};

} // namespace platform
