#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Drives the virtual recorder box of tools/vbox (state in $VBOX_DIR) from tests.
// The box's input only consumes sound while some client captures it: open the
// capture first, then play. Samples are s16 mono at 16000 Hz.
namespace testsupport {

// True when the private server answers and the feeder runs.
bool vboxAvailable();

// Box 1 comes with the server; further boxes (2..8) are plugged in by vboxAddBox and go
// with the server's next restart. Each box reports its own bus path ("virtual-box-N").

// Queues the samples behind anything already playing in the box; with wait, returns once
// the feeder has written the last of them into it. False on any failure.
bool vboxPlay(const std::vector<std::int16_t>& samples, bool wait, int box = 1);

// Drops whatever is playing or queued, so that a test starts from silence and not from
// the end of an earlier test's sound.
bool vboxFlush(int box = 1);

// Removes / restores the box's input and output (new device indices after replug).
bool vboxUnplug(int box = 1);
bool vboxReplug(int box = 1);
bool vboxAddBox(int box);

// Restarts the whole audio server (clients lose their connection), box plugged in.
bool vboxRestart();

// Spoken text (espeak-ng, resampled to 16 kHz mono), cached per text in the temp folder.
// Empty when it cannot be made.
std::vector<std::int16_t> speechSamples(const QString& text);

std::vector<std::int16_t> silenceSamples(int ms);

} // namespace testsupport
