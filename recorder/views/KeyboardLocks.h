#pragma once

#include <optional>

// Whether Caps Lock is on, as the keyboard's indicator shows it; nothing when the platform
// cannot tell (no X11 display: Wayland, offscreen).
// Thread rules: GUI thread only.
std::optional<bool> capsLockState();
