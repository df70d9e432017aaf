/*
 * Drives the CFormInfo panel as the main window and an operator would and reads the result from
 * its child widgets, found by object name. Seconds pass through timer events sent by hand and the
 * time of day comes from a fixed clock, so most counts need no waiting. Signal spies show what the
 * panel reports back. The expected texts are those of the test language table, which must be
 * loaded before a panel is built.
 */
#include "recorder/views/FormInfo.h"

#include "ViewsTestLang.h"
#include "platform/Clock.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Time stands still until a test sets m_now, so the expected clock text can be worked out exactly.
class FixedClock final : public platform::Clock {
public:
    std::int64_t now() const override { return m_now; }
    std::int64_t m_now = 0;
};

// What the clock label shows for a time, in the local zone.
QString localClockText(std::int64_t time)
{
    // The expected text goes through the machine's own zone, so the tests hold in whatever zone
    // they run.
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local {};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%F %T", &local);
    return QString::fromLatin1(text);
}

// Where the slider's groove lies, as its style draws it.
QRect grooveOf(const QSlider* slider)
{
    // initFrom() fills in only what widgets have in common, such as size and palette. The slider's
    // own values are copied by hand, because QSlider's function for that is protected. The result
    // is in the slider's coordinates, as mouse events need them.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
}

// Each test gets a fresh panel already on screen. A test about the start state must therefore
// check it before calling any setter.
class FormInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_panel.resize(1000, 160);
        m_panel.show();
        // The clock timer runs only while the panel is shown, so the clock tests need it visible
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_panel));
    }

    template <typename T> T* child(const char* name)
    {
        // The search goes through nested children and needs both name and type to match. EXPECT is
        // used because ASSERT cannot leave a function that returns a value.
        T* found = m_panel.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* label) { return child<QLabel>(label)->text(); }
    // Turned into an image because QImage can be compared by its pixels.
    QImage picture() { return child<QLabel>("statePicture")->pixmap().toImage(); }

    // Delivers what one second of a timer would.
    void tick(int timerId, int times = 1)
    {
        // An id of 0 means the timer is stopped. The ASSERT leaves only tick(), not the test that
        // called it.
        ASSERT_NE(timerId, 0);
        for (int i = 0; i < times; ++i) {
            // Sent directly, without running the event loop, so the real timer cannot slip in a
            // tick of its own and the count stays exact.
            QTimerEvent event(timerId);
            QCoreApplication::sendEvent(&m_panel, &event);
        }
    }

    // Declared before the panel, which keeps using the clock: members are built in this order and
    // destroyed in reverse.
    FixedClock m_clock;
    CFormInfo m_panel { m_clock };
};

TEST_F(FormInfoTest, CaptionsComeFromTheLanguageTable)
{
    const std::pair<const char*, const char*> labels[] = {
        { "currentTimeCaption", "cap-time" },
        { "totalCountCaption", "cap-count" },
        { "totalLengthCaption", "cap-length" },
        { "recordLengthCaption", "cap-current" },
        { "noticeVolumeCaption", "cap-vol" },
    };
    // The texts differ from key to key, so two captions that swapped keys would fail here.
    for (const auto& [name, expected] : labels) {
        SCOPED_TRACE(name);
        EXPECT_EQ(text(name), QString::fromLatin1(expected));
    }
    EXPECT_EQ(child<QCheckBox>("noticeAutoplay")->text(), QStringLiteral("cap-auto"));
    EXPECT_EQ(child<QPushButton>("noticePlay")->text(), QStringLiteral("cap-play"));
}

TEST_F(FormInfoTest, EachStateShowsItsTextAndPicture)
{
    struct Case {
        int state;
        QString text;
    };
    const Case cases[] = { { 0, "state-off" }, { 1, "state-idle" }, { 3, "state-rec" } };
    QList<QImage> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        m_panel.SetChannelState(c.state);
        EXPECT_EQ(text("stateText"), c.text);
        // A missing picture would differ from the others and so pass the comparison below.
        ASSERT_FALSE(picture().isNull());
        for (const QImage& other : pictures)
            EXPECT_NE(picture(), other);
        // Each picture is compared with those before it, which covers all three pairs.
        pictures << picture();
    }
    // The same state again gives the same picture.
    m_panel.SetChannelState(1);
    // Index 1 is the idle picture, from the second case above.
    EXPECT_EQ(picture(), pictures[1]);
}

TEST_F(FormInfoTest, UnknownStatesChangeNothing)
{
    m_panel.SetChannelState(3);
    tick(m_panel.recordTimerId(), 4);
    const QImage before = picture();
    // These values lie between and around the known states 0, 1 and 3. The text, the picture, the
    // counted seconds and the running timer must all survive them.
    for (int state : { 2, 4, -1 }) {
        SCOPED_TRACE(state);
        m_panel.SetChannelState(state);
        EXPECT_EQ(text("stateText"), QStringLiteral("state-rec"));
        EXPECT_EQ(picture(), before);
        EXPECT_EQ(text("recordLength"), QStringLiteral("00m04s"));
        EXPECT_NE(m_panel.recordTimerId(), 0);
    }
}

TEST_F(FormInfoTest, RecordingClockCountsWithUnitsAndIdleClearsIt)
{
    m_panel.SetChannelState(1);
    // Idle shows a dash and has no timer, whereas a recording shows zero at once, before its first
    // tick.
    EXPECT_EQ(text("recordLength"), QStringLiteral("-"));
    EXPECT_EQ(m_panel.recordTimerId(), 0);

    m_panel.SetChannelState(3);
    EXPECT_EQ(text("recordLength"), QStringLiteral("00m00s"));
    tick(m_panel.recordTimerId(), 75);
    // 75 seconds are 1 minute and 15 seconds; the letters are the unit texts of the language
    // table.
    EXPECT_EQ(text("recordLength"), QStringLiteral("01m15s"));
    EXPECT_EQ(m_panel.recordSeconds(), 75);

    m_panel.SetChannelState(1);
    EXPECT_EQ(text("recordLength"), QStringLiteral("-"));
    EXPECT_EQ(m_panel.recordTimerId(), 0);

    // The next recording starts again from zero.
    m_panel.SetChannelState(3);
    tick(m_panel.recordTimerId(), 2);
    // Had the old count gone on, 75 and 2 would show 01m17s.
    EXPECT_EQ(text("recordLength"), QStringLiteral("00m02s"));
}

TEST_F(FormInfoTest, RecordingClockReachesHoursAndRealTicksArrive)
{
    m_panel.SetChannelState(3);
    tick(m_panel.recordTimerId(), 3601);
    // 3601 seconds are 1 hour, 0 minutes and 1 second. The hours appear only from the first full
    // hour on; the minutes stay even at zero.
    EXPECT_EQ(text("recordLength"), QStringLiteral("01h00m01s"));
    // The real one-second timer runs too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_panel.recordSeconds() > 3601; }, 20000));
}

TEST_F(FormInfoTest, DisconnectDuringARecordingKeepsCountingUntilIdle)
{
    m_panel.SetChannelState(3);
    tick(m_panel.recordTimerId(), 5);
    m_panel.SetChannelState(0);
    EXPECT_EQ(text("stateText"), QStringLiteral("state-off"));
    // Losing the connection changes the state text but leaves the timer running, so this sixth
    // tick still counts.
    tick(m_panel.recordTimerId(), 1);
    EXPECT_EQ(text("recordLength"), QStringLiteral("00m06s"));
}

TEST_F(FormInfoTest, ClockShowsLocalDateAndTime)
{
    m_clock.m_now = 1709806830;
    // The panel was built at time 0; the tick makes it read the clock again.
    tick(m_panel.clockTimerId());
    EXPECT_EQ(text("currentTime"), localClockText(m_clock.m_now));
}

TEST_F(FormInfoTest, TheClockRestsWhileHiddenAndIsRightAtOnceWhenShownAgain)
{
    ASSERT_NE(m_panel.clockTimerId(), 0);
    m_panel.hide();
    EXPECT_EQ(m_panel.clockTimerId(), 0) << "hidden in the tray, the clock must not repaint";

    // Changed while no timer runs, so the right text below can only come from showing the panel.
    m_clock.m_now = 1709806830;
    m_panel.show();
    EXPECT_NE(m_panel.clockTimerId(), 0);
    EXPECT_EQ(text("currentTime"), localClockText(m_clock.m_now)) << "no tick needed to be right";
}

TEST_F(FormInfoTest, TotalsAndDeviceNameAreShownUnchanged)
{
    // The panel gets finished texts and formats nothing itself.
    m_panel.SetTotals(QStringLiteral("12 recordings"), QStringLiteral("01h02m03s"));
    m_panel.setDeviceName(QStringLiteral("Front desk"));
    EXPECT_EQ(text("totalCount"), QStringLiteral("12 recordings"));
    EXPECT_EQ(text("totalLength"), QStringLiteral("01h02m03s"));
    EXPECT_EQ(text("deviceName"), QStringLiteral("Front desk"));
}

TEST_F(FormInfoTest, NoticeControlsFollowTheMainWindowsValues)
{
    struct Case {
        int autoplay;
        bool checked;
        bool enabled;
    };
    // 0 is off, 1 is on, and 2 is off with the box locked. The panel must hand 2 back as 2, which
    // the unchecked box alone could not tell from 0.
    const Case cases[] = { { 0, false, true }, { 1, true, true }, { 2, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoplay);
        // A new panel for each case, because filling appends to the list and a shared one would
        // hold four entries at the second case.
        CFormInfo panel(m_clock);
        panel.FillNoticeControls({ "hello.wav", "closed.wav" }, 4, c.autoplay);
        auto* box = panel.findChild<QCheckBox*>(QStringLiteral("noticeAutoplay"));
        EXPECT_EQ(box->isChecked(), c.checked);
        EXPECT_EQ(box->isEnabled(), c.enabled);
        EXPECT_EQ(panel.noticeAutoplay(), c.autoplay);
        auto* slider = panel.findChild<QSlider*>(QStringLiteral("noticeVolume"));
        EXPECT_EQ(slider->minimum(), 1);
        EXPECT_EQ(slider->maximum(), 5);
        EXPECT_EQ(slider->value(), 4);
        EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("noticeVolumeValue"))->text(), QStringLiteral("4"));
        auto* list = panel.findChild<QListWidget*>(QStringLiteral("noticeList"));
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("closed.wav"));
        // Filling also selects the first entry, so the play button has something to ask for
        // without a click in the list.
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_TRUE(list->item(0)->isSelected());
    }
}

TEST_F(FormInfoTest, FillingAgainAppends)
{
    m_panel.FillNoticeControls({ "a.wav" }, 1, 0);
    m_panel.FillNoticeControls({ "b.wav" }, 1, 0);
    auto* list = child<QListWidget>("noticeList");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("b.wav"));
}

TEST_F(FormInfoTest, PlayAsksForTheSelectedAnnouncementOnly)
{
    QSignalSpy play(&m_panel, &CFormInfo::playNoticeRequested);
    auto* button = child<QPushButton>("noticePlay");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(play.count(), 0) << "empty list";

    m_panel.FillNoticeControls({ "a.wav", "b.wav", "c.wav" }, 3, 1);
    auto* list = child<QListWidget>("noticeList");
    list->setCurrentRow(2);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(play.count(), 1);
    // The signal carries the row counted from zero: 2 is c.wav.
    EXPECT_EQ(play.at(0).at(0).toInt(), 2);

    // This drops the selection but keeps row 2 as the current row, so the button has to go by the
    // selection.
    list->clearSelection();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(play.count(), 1) << "nothing selected";
}

TEST_F(FormInfoTest, AutoplayAndVolumeReachTheMainWindow)
{
    m_panel.FillNoticeControls({ "a.wav" }, 2, 0);
    QSignalSpy option(&m_panel, &CFormInfo::noticeOptionChanged);

    auto* box = child<QCheckBox>("noticeAutoplay");
    // On the box itself: the check box may be wider than its text.
    const QPoint onBox(8, box->height() / 2);
    QTest::mouseClick(box, Qt::LeftButton, {}, onBox);
    QTest::mouseClick(box, Qt::LeftButton, {}, onBox);
    ASSERT_EQ(option.count(), 2);
    // Reads the i-th signal as a pair: which option changed, and its new value.
    const auto told = [&option](int i) {
        return std::pair { option.at(i).at(0).value<NoticeOption>(), option.at(i).at(1).toInt() };
    };
    EXPECT_EQ(told(0), std::pair(NoticeOption::Autoplay, 1));
    EXPECT_EQ(told(1), std::pair(NoticeOption::Autoplay, 0));

    // A key moves the handle, the number and the volume together.
    auto* slider = child<QSlider>("noticeVolume");
    slider->setFocus();
    // One step up from the 2 set above.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 3);
    ASSERT_EQ(option.count(), 3);
    EXPECT_EQ(told(2), std::pair(NoticeOption::Volume, 3));
    EXPECT_EQ(text("noticeVolumeValue"), QStringLiteral("3"));
    EXPECT_EQ(m_panel.noticeVolume(), 3);

    // So does the mouse: a jump to the far end, and a click held on the groove.
    const QRect groove = grooveOf(slider);
    ASSERT_FALSE(groove.isEmpty());
    // Two pixels inside the groove's end, near enough for the jump to land on the maximum of 5.
    const QPoint end(groove.right() - 2, groove.center().y());
    QTest::mousePress(slider, Qt::MiddleButton, {}, end);
    QTest::mouseRelease(slider, Qt::MiddleButton, {}, end);
    // The jump may report more than one value on its way, so only the last signal is compared.
    ASSERT_GE(option.count(), 4);
    EXPECT_EQ(told(int(option.count()) - 1), std::pair(NoticeOption::Volume, 5));
    EXPECT_EQ(text("noticeVolumeValue"), QStringLiteral("5"));

    const QPoint start(groove.left() + 2, groove.center().y());
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    // Holding the button moves the handle towards the pointer. How far it gets depends on the
    // style and the wait, so the checks below compare with the slider's own value instead of a
    // fixed number.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() < 5; }, 20000));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, start);
    EXPECT_EQ(told(int(option.count()) - 1), std::pair(NoticeOption::Volume, slider->value()));
    EXPECT_EQ(text("noticeVolumeValue"), QString::number(slider->value()));
    EXPECT_EQ(m_panel.noticeVolume(), slider->value());

    // What the window shows is no move of the operator's.
    const qsizetype told_before = option.count();
    // The number follows, yet no signal goes out; otherwise the main window would get its own
    // setting back as a change by the operator.
    m_panel.SetNoticeSettings(1, 1);
    EXPECT_EQ(option.count(), told_before);
    EXPECT_EQ(text("noticeVolumeValue"), QStringLiteral("1"));
}

TEST_F(FormInfoTest, UntouchedNoticeControlsKeepTheirStartState)
{
    // Without announcement files the main window never fills them.
    EXPECT_EQ(child<QListWidget>("noticeList")->count(), 0);
    EXPECT_TRUE(child<QCheckBox>("noticeAutoplay")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>("noticeAutoplay")->isChecked());
    // Before any state is set the panel says it is disconnected.
    EXPECT_EQ(text("stateText"), GetLangText(QStringLiteral("INFO_DISCON")));
}

// Builds a channel whose index and number are the same; the fields not set here keep their
// defaults.
DORA_CHANNEL_INFO_TAG channelRow(int index, ChannelState state)
{
    DORA_CHANNEL_INFO_TAG row;
    row.nIndex = index;
    row.nChannel = index;
    row.strName = QStringLiteral("box%1").arg(index);
    row.nState = state;
    return row;
}

// With one box the panel's own state says "paused" and its button resumes; with several, each
// tile does for its channel. A new recording starts unpaused.
TEST_F(FormInfoTest, APausedRecordingIsSaidOnThePanelOrItsTileWhoseButtonResumesIt)
{
    QSignalSpy toggled(&m_panel, &CFormInfo::pauseToggled);
    m_panel.setChannels({ channelRow(1, ChannelState::Idle) });
    auto* button = child<QPushButton>("pauseButton");
    // isVisibleTo() asks whether the button would show with the panel, whatever the state of the
    // window itself.
    EXPECT_FALSE(button->isVisibleTo(&m_panel)) << "nothing records";
    m_panel.SetChannelState(1, ChannelState::Recording);
    EXPECT_TRUE(button->isVisibleTo(&m_panel));
    EXPECT_EQ(button->text(), "btn-pause");
    m_panel.SetPaused(1, true);
    EXPECT_EQ(text("stateText"), "state-paused");
    EXPECT_EQ(button->text(), "btn-resume");
    button->click();
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toInt(), 1);
    // The pause is never taken back by SetPaused here; going idle and recording again must clear
    // it.
    m_panel.SetChannelState(1, ChannelState::Idle);
    m_panel.SetChannelState(1, ChannelState::Recording);
    EXPECT_EQ(text("stateText"), "state-rec");
    EXPECT_EQ(button->text(), "btn-pause");

    m_panel.setChannels({ channelRow(1, ChannelState::Recording), channelRow(2, ChannelState::Recording) });
    // Only channel 2 is paused, so tile 1 below shows whether the pause leaks to its neighbour.
    m_panel.SetPaused(2, true);
    QWidget* tile = m_panel.findChild<QWidget*>("channelTile2");
    ASSERT_NE(tile, nullptr);
    // Only the beginning is compared, so the tile may show more after the state.
    EXPECT_TRUE(tile->findChild<QLabel*>("tileState")->text().startsWith("state-paused"));
    auto* tileButton = tile->findChild<QAbstractButton*>("tilePause");
    ASSERT_NE(tileButton, nullptr);
    EXPECT_EQ(tileButton->text(), "btn-resume");
    EXPECT_TRUE(
        m_panel.findChild<QWidget*>("channelTile1")->findChild<QLabel*>("tileState")->text().startsWith("state-rec"));
    tileButton->click();
    ASSERT_EQ(toggled.count(), 2);
    // The second signal names channel 2, the tile's own channel, and not the first in the list.
    EXPECT_EQ(toggled.at(1).at(0).toInt(), 2);
}

TEST_F(FormInfoTest, AnUnusableDatabaseIsSaidWithItsWayOut)
{
    QSignalSpy asked(&m_panel, &CFormInfo::freshDatabaseRequested);
    auto* offer = child<QPushButton>("freshDatabaseButton");
    EXPECT_FALSE(offer->isVisibleTo(&m_panel));
    m_panel.SetDatabaseBroken(true);
    EXPECT_TRUE(offer->isVisibleTo(&m_panel));
    EXPECT_TRUE(child<QLabel>("databaseAlarm")->isVisibleTo(&m_panel));
    // The click only asks; the offer goes away when the panel is told that the database works
    // again.
    offer->click();
    EXPECT_EQ(asked.count(), 1);
    m_panel.SetDatabaseBroken(false);
    EXPECT_FALSE(offer->isVisibleTo(&m_panel));
}

} // namespace
