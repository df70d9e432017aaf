/*
 * Checks when CapsLockWatch asks the keyboard for the lock and when it takes the lock from a key's
 * own modifiers. A fake keyboard supplies the answers and counts the questions, and the fixture
 * sends made-up key and activation events through Qt. Each test builds its own watch, whose second
 * argument says whether keys carry the server's modifiers.
 */
#include "recorder/views/CapsLockWatch.h"

#include <QApplicationStateChangeEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

constexpr quint32 kLock = 0x02; // X's Lock modifier
constexpr quint32 kShift = 0x01;
// The tests need a scan code other than 0 here, since a key with scan code 0 counts as made up by
// the program.
constexpr quint32 kScanCodeA = 38;
constexpr quint32 kScanCodeCapsLock = 66;

// The keyboard as the watch may ask it: what it says, and how often it was asked.
struct Keyboard {
    // No value stands for a keyboard that cannot tell.
    std::optional<bool> state = false;
    int reads = 0;
    CapsLockWatch::Source source()
    {
        // The source reads this object at each call, so a test can change the state under a living
        // watch. The Keyboard must outlive the watch.
        return [this] {
            ++reads;
            return state;
        };
    }
};

class CapsLockWatchTest : public ::testing::Test {
public:
    // A key as the X server sends it: the modifiers as they were at the key.
    void key(QEvent::Type type, int qtKey, quint32 scanCode, quint32 modifiers)
    {
        // Qt's own modifiers stay empty, so the lock can be learned only from the native ones in
        // the last argument.
        QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, modifiers);
        QCoreApplication::sendEvent(&m_focus, &event);
    }
    void becomeActive()
    {
        QApplicationStateChangeEvent event(Qt::ApplicationActive);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }

protected:
    Keyboard m_keyboard;
    QWidget m_focus;
};

TEST_F(CapsLockWatchTest, TheKeyboardIsAskedAtTheStartAtEachCapsLockKeyAndWhenTheProgramComesBack)
{
    m_keyboard.state = true;
    CapsLockWatch watch(m_keyboard.source(), true);
    // The spy starts after the watch is built, so it counts only later changes.
    QSignalSpy changed(&watch, &CapsLockWatch::changed);
    EXPECT_TRUE(watch.isOn());
    EXPECT_EQ(m_keyboard.reads, 1);

    // On release the event still carries the Lock bit while the keyboard says off: the keyboard's
    // answer wins. A keyboard that cannot tell counts as off.
    const struct {
        const char* step;
        std::optional<bool> keyboard;
        std::function<void(CapsLockWatchTest&)> event;
        bool on;
        int reads;
    } steps[] = {
        { "caps lock pressed (stays on until released)", true,
            [](CapsLockWatchTest& t) { t.key(QEvent::KeyPress, Qt::Key_CapsLock, kScanCodeCapsLock, kLock); }, true,
            2 },
        { "caps lock released", false,
            [](CapsLockWatchTest& t) { t.key(QEvent::KeyRelease, Qt::Key_CapsLock, kScanCodeCapsLock, kLock); }, false,
            3 },
        { "pressed in another program, then back here", true, [](CapsLockWatchTest& t) { t.becomeActive(); }, true, 4 },
        { "a keyboard that cannot tell", std::nullopt,
            [](CapsLockWatchTest& t) { t.key(QEvent::KeyPress, Qt::Key_CapsLock, kScanCodeCapsLock, 0); }, false, 5 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Set before the event, because the watch asks while the event is being delivered.
        m_keyboard.state = s.keyboard;
        s.event(*this);
        EXPECT_EQ(watch.isOn(), s.on);
        EXPECT_EQ(m_keyboard.reads, s.reads);
    }
    // From on, the four steps give on, off, on, off: the first changes nothing, the other three
    // do.
    EXPECT_EQ(changed.count(), 3) << "told on changes only";
}

TEST_F(CapsLockWatchTest, OtherKeysCarryTheLockWithoutAskingTheKeyboard)
{
    CapsLockWatch watch(m_keyboard.source(), true);
    ASSERT_FALSE(watch.isOn());
    // The lock changed by a key that is not Caps Lock (a keyboard map may put it anywhere).
    key(QEvent::KeyPress, Qt::Key_A, kScanCodeA, kLock | kShift);
    // The modifiers were 0x03, Lock and Shift together; the next press with 0x01 alone turns the
    // watch off, so Shift is not mistaken for the lock.
    EXPECT_TRUE(watch.isOn());
    key(QEvent::KeyRelease, Qt::Key_A, kScanCodeA, kLock);
    EXPECT_TRUE(watch.isOn());
    key(QEvent::KeyPress, Qt::Key_A, kScanCodeA, kShift);
    EXPECT_FALSE(watch.isOn());
    // A key the program made up itself carries no modifiers of the server's.
    key(QEvent::KeyPress, Qt::Key_A, 0, kLock);
    EXPECT_FALSE(watch.isOn());
    EXPECT_EQ(m_keyboard.reads, 1) << "only the start asked";
}

TEST_F(CapsLockWatchTest, WhereKeysDoNotCarryTheServersModifiersOnlyTheKeyboardIsBelieved)
{
    CapsLockWatch watch(m_keyboard.source(), false);
    key(QEvent::KeyPress, Qt::Key_A, kScanCodeA, kLock);
    EXPECT_FALSE(watch.isOn());
    // The watch does not notice this by itself; it learns of it at the Caps Lock key below, whose
    // modifiers of 0 play no part.
    m_keyboard.state = true;
    key(QEvent::KeyPress, Qt::Key_CapsLock, kScanCodeCapsLock, 0);
    EXPECT_TRUE(watch.isOn());
}

} // namespace
