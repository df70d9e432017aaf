#include "recorder/views/KeyboardLocks.h"

#include <QGuiApplication>

#if __has_include(<X11/XKBlib.h>) && QT_CONFIG(xcb)
#define STATION_KEYBOARD_X11 1
// Last: the X11 headers define names (Bool, Status, None) that Qt's headers use as well.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

std::optional<bool> capsLockState()
{
#ifdef STATION_KEYBOARD_X11
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    // By name: the indicator's number differs between keyboard maps.
    static const Atom capsLock = XInternAtom(display, "Caps Lock", False);
    Bool on = False;
    if (capsLock != 0 && XkbGetNamedIndicator(display, capsLock, nullptr, &on, nullptr, nullptr))
        return on != False;
#endif
    return std::nullopt;
}
