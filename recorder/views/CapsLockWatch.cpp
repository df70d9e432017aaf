#include "recorder/views/CapsLockWatch.h"

#include "recorder/views/KeyboardLocks.h"

#include <QApplicationStateChangeEvent>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

// The core protocol's Lock modifier bit, as X key events carry it.
constexpr quint32 kX11LockMask = 0x02;

} // namespace

CapsLockWatch::CapsLockWatch(QObject* parent)
    : CapsLockWatch(capsLockState, QGuiApplication::platformName() == QLatin1String("xcb"), parent)
{
}

CapsLockWatch::CapsLockWatch(Source source, bool lockInKeyEvents, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_lockInKeyEvents(lockInKeyEvents)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    refresh();
}

CapsLockWatch::~CapsLockWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void CapsLockWatch::refresh()
{
    set(m_source ? m_source().value_or(false) : false);
}

void CapsLockWatch::set(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    emit changed(on);
}

bool CapsLockWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() == Qt::Key_CapsLock) {
            // What the key did depends on the keyboard map (on at the press, off at the
            // release): ask once. The server has carried it out by the time we see the event.
            refresh();
        } else if (m_lockInKeyEvents && key->nativeScanCode() != 0) {
            // The modifiers as they were at this key, which changes no lock.
            set(key->nativeModifiers() & kX11LockMask);
        }
        break;
    }
    case QEvent::ApplicationStateChange:
        if (static_cast<const QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive)
            refresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
