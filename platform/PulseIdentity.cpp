/*
 * Turns the program's identity and each kind of stream into the property lists given to libpulse.
 * The client's details are read from the running QCoreApplication into plain strings first, and
 * newPulseContext works from that copy alone, so it never touches the application object. Both
 * sorts of list are built by newProperties, which leaves out empty values.
 */
#include "platform/PulseIdentity.h"

#include <QCoreApplication>
#include <QVariant>

#include <pulse/pulseaudio.h>

#include <initializer_list>
#include <utility>

namespace platform {

PulseStreamIdentity pulseStreamIdentity(PulseStreamKind kind)
{
    switch (kind) {
    case PulseStreamKind::Announcement:
        return { "Announcement", "announcement" };
    case PulseStreamKind::RecordingPlayback:
        return { "Recording playback", "recording-playback" };
    case PulseStreamKind::LineCapture:
        return { "Line recording", "line-recording" };
    case PulseStreamKind::LevelMeter:
        return { "Level meter", "level-meter" };
    }
    // Reached only by a value outside the enumerators. Both fields point at string literals, so
    // the result can be kept for any length of time.
    return { "Stream", "station" };
}

PulseClientIdentity currentPulseClientIdentity()
{
    // With no application object the name is station, and newProperties later leaves out the empty
    // id and version.
    PulseClientIdentity client { "station", {}, {} };
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return client;
    client.name = QCoreApplication::applicationName().toStdString();
    client.version = QCoreApplication::applicationVersion().toStdString();
    // QGuiApplication's property: read by name, so this layer needs no Qt Gui.
    client.id = application->property("desktopFileName").toString().toStdString();
    return client;
}

namespace {

// A property list of the pairs whose value is not empty; nullptr when libpulse refuses one.
pa_proplist* newProperties(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    pa_proplist* properties = pa_proplist_new();
    if (!properties)
        return nullptr;
    // Values must not be null, since the first character is read to spot an empty one. One refused
    // pair drops the whole list, so no caller works with half of it.
    for (const auto& [key, value] : pairs) {
        if (*value && pa_proplist_sets(properties, key, value) < 0) {
            pa_proplist_free(properties);
            return nullptr;
        }
    }
    return properties;
}

} // namespace

pa_context* newPulseContext(pa_mainloop_api* api, const PulseClientIdentity& client)
{
    pa_proplist* properties = newProperties({ { PA_PROP_APPLICATION_NAME, client.name.c_str() },
        { PA_PROP_APPLICATION_ID, client.id.c_str() }, { PA_PROP_APPLICATION_ICON_NAME, client.id.c_str() },
        { PA_PROP_APPLICATION_VERSION, client.version.c_str() } });
    if (!properties)
        return nullptr;
    // The context keeps its own copy of the properties, so the list is freed whether or not a
    // context was made.
    pa_context* context = pa_context_new_with_proplist(api, client.name.c_str(), properties);
    pa_proplist_free(properties);
    return context;
}

pa_proplist* newPulseStreamProperties(PulseStreamKind kind)
{
    const PulseStreamIdentity identity = pulseStreamIdentity(kind);
    return newProperties({ { PA_PROP_MEDIA_NAME, identity.name }, { PA_PROP_MEDIA_ROLE, identity.role } });
}

} // namespace platform
