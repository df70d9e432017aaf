/*
 * Lists the audio server's sinks or sources and keeps the result as a snapshot that other threads
 * can read by position. refresh() asks the server under the mainloop lock, where libpulse
 * callbacks fill a local list through Collect, then sorts it and swaps it in under m_mutex. at()
 * reads that snapshot without contacting the server.
 */
#include "platform/PulseDevices.h"

#include "platform/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace platform {

namespace {

// The bus path names the socket a box is plugged into; a serial names the box itself. Either
// outlives a replug, unlike the server's index or (for real devices) its generated name.
QString deviceIdentity(const pa_proplist* properties, const char* name)
{
    for (const char* key : { PA_PROP_DEVICE_BUS_PATH, PA_PROP_DEVICE_SERIAL }) {
        const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
        // An empty property counts as missing, so the search moves on to the serial and then to
        // the device name.
        if (value && *value)
            return QString::fromUtf8(value);
    }
    return QString::fromUtf8(name);
}

struct Collect {
    std::vector<PulseDevice>* devices;
    bool failed = false;

    void add(int eol, std::uint32_t index, const char* name, const char* description, const pa_proplist* properties)
    {
        // libpulse passes 0 with each entry, a positive eol after the last one and a negative eol
        // on an error.
        if (eol < 0)
            failed = true;
        if (eol != 0)
            return;
        try {
            const char* own = name ? name : "";
            devices->push_back(
                { index, own, QString::fromUtf8(description ? description : ""), deviceIdentity(properties, own) });
        } catch (...) {
            // An exception must not travel through libpulse's C code, so it is caught here and
            // makes the whole refresh fail.
            failed = true;
        }
    }
};

// With the lock held: the operation listing every device of the kind into collect.
pa_operation* listDevices(pa_context* context, PulseDeviceKind kind, Collect* collect)
{
    if (kind == PulseDeviceKind::Sink)
        return pa_context_get_sink_info_list(
            context,
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                auto* c = static_cast<Collect*>(userdata);
                if (eol != 0 || info)
                    c->add(eol, info ? info->index : 0, info ? info->name : nullptr, info ? info->description : nullptr,
                        info ? info->proplist : nullptr);
            },
            collect);
    return pa_context_get_source_info_list(
        context,
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            auto* c = static_cast<Collect*>(userdata);
            // Monitors replay what a sink plays; they are not inputs.
            if (eol != 0 || (info && info->monitor_of_sink == PA_INVALID_INDEX))
                c->add(eol, info ? info->index : 0, info ? info->name : nullptr, info ? info->description : nullptr,
                    info ? info->proplist : nullptr);
        },
        collect);
}

} // namespace

int PulseDeviceList::refresh()
{
    std::vector<PulseDevice> devices;
    {
        PulseConnection& connection = PulseConnection::instance();
        PulseConnection::Lock pulse(connection);
        pa_context* context = connection.readyContext();
        bool complete = false;
        if (context) {
            Collect collect { &devices };
            pa_operation* operation = listDevices(context, m_kind, &collect);
            // An operation can finish although the server answered with an error, so
            // collect.failed is checked as well.
            complete = connection.finish(operation, PulseConnection::kTimeoutMs) && !collect.failed;
        }
        // A partial list is not kept: on failure the snapshot becomes empty and refresh() returns
        // 0, as it does when there are no devices.
        if (!complete)
            devices.clear();
    }
    std::sort(
        devices.begin(), devices.end(), [](const PulseDevice& a, const PulseDevice& b) { return a.index < b.index; });
    // Taken only after the server has answered, so at() does not block while refresh() waits for
    // it.
    std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
    return int(m_devices.size());
}

std::optional<PulseDevice> PulseDeviceList::at(int index) const
{
    std::lock_guard lock(m_mutex);
    // The negative test comes first because the cast would turn -1 into a huge position; with two
    // devices, 0 and 1 pass and 2 gives nullopt.
    if (index < 0 || std::size_t(index) >= m_devices.size())
        return std::nullopt;
    // Returned as a copy, so it stays valid when a later refresh() replaces the list.
    return m_devices[std::size_t(index)];
}

} // namespace platform
