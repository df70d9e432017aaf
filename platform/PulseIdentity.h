#pragma once

#include <string>

struct pa_context;
struct pa_mainloop_api;
struct pa_proplist;

namespace platform {

// Who the sound server and the desktop's volume controls know the program and each of its
// streams by. Stream restore (PulseAudio's module-stream-restore, WirePlumber's stream
// defaults) files a stream's volume under its media role first, then its application: two
// kinds of stream of one program that shared both would share one volume. So each kind has
// a role and a name of its own, roles no desktop policy acts on (no corking, no echo
// cancelling, no routing by role) and no other program's stream shares.
enum class PulseStreamKind {
    Announcement, // played into the telephone line
    RecordingPlayback, // a recording played to the operator
    LineCapture, // the station recording a box's line
    LevelMeter, // the level meter listening to a box
};

struct PulseStreamIdentity {
    const char* name; // media.name
    const char* role; // media.role
};

PulseStreamIdentity pulseStreamIdentity(PulseStreamKind kind);

// The program as the server's clients list shows it: its name, its desktop entry's id (as
// application id and icon) and version. Read from the running application; on the thread that
// owns it, since a capture thread must not ask QCoreApplication.
struct PulseClientIdentity {
    std::string name;
    std::string id; // empty when the program set no desktop entry name
    std::string version;
};

PulseClientIdentity currentPulseClientIdentity();

// A context that introduces itself so; nullptr when libpulse cannot make one.
pa_context* newPulseContext(pa_mainloop_api* api, const PulseClientIdentity& client);

// The stream's properties, for pa_stream_new_with_proplist; the caller frees them.
pa_proplist* newPulseStreamProperties(PulseStreamKind kind);

} // namespace platform
