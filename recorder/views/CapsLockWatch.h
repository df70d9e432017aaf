#pragma once

#include <QObject>

#include <functional>
#include <optional>

// Whether Caps Lock is on, kept without asking the keyboard again and again: the state is
// read when the watch starts, whenever the program becomes active (the key may have been
// pressed in another program meanwhile) and after each Caps Lock key event; every other key
// event that reaches the program carries the lock in its modifiers, so a lock changed another
// way (another key mapped to it) shows from the next key. Between those the state cannot change
// unseen while the program has the keyboard. Nothing is known (off) when the source cannot tell.
//
// Threads: GUI thread only; the watch looks at the application's events.
class CapsLockWatch : public QObject {
    Q_OBJECT
public:
    // Asks the keyboard (see KeyboardLocks.h); nullopt when it cannot tell.
    using Source = std::function<std::optional<bool>()>;

    // The keyboard's indicator, with the lock read from key events where they carry the X
    // server's modifier state.
    explicit CapsLockWatch(QObject* parent = nullptr);
    // lockInKeyEvents: key events' native modifiers are the X server's (Lock is 0x02).
    CapsLockWatch(Source source, bool lockInKeyEvents, QObject* parent = nullptr);
    ~CapsLockWatch() override;

    bool isOn() const { return m_on; }
    // Reads the source now.
    void refresh();

signals:
    void changed(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(bool on);

    Source m_source;
    bool m_lockInKeyEvents = false;
    bool m_on = false;
};
