/*
 * Drives the meter's dialog with a fake wave input, so that each buffer, failure and lost device
 * happens exactly when a test wants it. A test clicks Start, feeds samples into the stream the
 * dialog opened, and processes events until the level label changes; it then measures the bars in
 * a rendered picture of the histogram. The fixture builds a new dialog and input for each test,
 * while some tests build their own pair. The wake-up tests use the pipe the dialog itself listens
 * on, so sender and receiver share one process.
 */
#include "levelmeter/SonaluxDlg.h"

#include "MeterTestSupport.h"
#include "levelmeter/NSStaticHistogram.h"
#include "levelmeter/WakePipe.h"
#include "platform/SingleInstance.h"
#include "recorder/common/VoxLevel.h"
#include "support/FakeWaveInput.h"
#include "support/MessageBoxRecorder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using platform::WaveResult;
using testsupport::FakeWaveInput;
using testsupport::FakeWaveStep;
using testsupport::waitUntil;

const QColor kBar(102, 140, 255);

// Samples that swing between value and -value, so their size is value although their plain average
// is about zero. The default count is 0.1 s at 22050 Hz, one buffer of the meter.
std::vector<std::int16_t> alternating(std::int16_t value, int count = 2205)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(static_cast<std::int16_t>(i % 2 ? -value : value));
    return samples;
}

class SonaluxDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dialog = std::make_unique<CSonaluxDlg>(m_input);
        // The fake delivers only what a test feeds: it must not look like a box gone quiet.
        m_dialog->setSilenceLimit(std::chrono::hours(1));
        m_dialog->show();
        m_start = m_dialog->findChild<QPushButton*>(QStringLiteral("start"));
        m_stop = m_dialog->findChild<QPushButton*>(QStringLiteral("stop"));
        m_level = m_dialog->findChild<QLabel*>(QStringLiteral("level"));
        ASSERT_TRUE(m_start && m_stop && m_level);
    }

    // Both the state and the two buttons have to agree. A half-changed dialog is neither idle()
    // nor measuring().
    bool idle() const { return !m_dialog->isMeasuring() && m_start->isEnabled() && !m_stop->isEnabled(); }
    bool measuring() const { return m_dialog->isMeasuring() && !m_start->isEnabled() && m_stop->isEnabled(); }

    // Feeds one buffer and waits until the dialog shows its level.
    bool feedAndShow(const std::vector<std::int16_t>& samples, const QString& expected)
    {
        // Null before the first Start. The expected text must differ from the one already shown,
        // or the wait ends before the new buffer has arrived.
        auto stream = m_input.stream();
        return stream && stream->feed(samples) && waitUntil([&] {
            QCoreApplication::processEvents();
            return m_level->text() == expected;
        });
    }

    // Bars are 3 pixels apart and the newest is measured 2 pixels in from the right edge: in a
    // picture 200 wide that is column 198, and olderBy 2 looks at column 192.
    int newestBarHeight(int olderBy = 0) const
    {
        const QImage image = metertest::render(*m_dialog->histogram());
        return metertest::measureColumn(image, image.width() - 2 - 3 * olderBy, kBar).barHeight;
    }
    // Height of a full bar: the widget without two rows. Levels from 2800 up reach it.
    int usableHeight() const { return m_dialog->histogram()->height() - 2; }

    testsupport::ScopedMessageBoxRecorder m_boxes;
    // Declared before the dialog, which keeps using it and so has to be destroyed first.
    FakeWaveInput m_input { { QStringLiteral("Built-in Audio"), QStringLiteral("USB Audio Device") } };
    std::unique_ptr<CSonaluxDlg> m_dialog;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_level = nullptr;
};

TEST_F(SonaluxDialogTest, OpensIdleWithItsFixedTexts)
{
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Sound Intensity Meter"));
    EXPECT_TRUE(idle());
    EXPECT_EQ(m_start->text(), QStringLiteral("Start"));
    EXPECT_EQ(m_stop->text(), QStringLiteral("Stop"));
    EXPECT_EQ(m_level->text(), QStringLiteral("0"));
    // The cell height is ascent plus descent; the tolerance of 3 allows for fonts that round
    // differently.
    const QFontMetrics level(m_level->font());
    EXPECT_NEAR(level.ascent() + level.descent(), 96, 3) << "a 96-pixel cell";
    auto* rate = m_dialog->findChild<QLabel*>(QStringLiteral("rate"));
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->text(), QStringLiteral("Average Sample Rate: 10 Hz"));
    QStringList actions;
    for (QAction* action : m_dialog->actions())
        actions << action->text();
    EXPECT_EQ(actions, QStringList { QStringLiteral("&About Sonalux...") });
    EXPECT_FALSE(m_dialog->windowIcon().isNull());
    EXPECT_EQ(m_input.openCount(), 0) << "nothing is opened before Start";
}

TEST_F(SonaluxDialogTest, StartOpensTheFirstInputNamedUsbAudioDeviceAt22050Hz)
{
    struct Case {
        const char* name;
        QStringList devices;
        int unreadable; // caps of this index cannot be read; -1: none
        int opened; // -1: no device matches
    };
    const Case cases[] = {
        { "second of three", { "Built-in", "USB Audio Device", "USB Audio Device #2" }, -1, 1 },
        { "substring, case-sensitive", { "usb audio device", "Headset USB Audio Device" }, -1, 1 },
        { "unreadable device skipped", { "USB Audio Device", "USB Audio Device" }, 0, 1 },
        { "no match", { "Microphone", "USB Audio" }, -1, -1 },
        { "no devices", {}, -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWaveInput input(c.devices);
        // Device 0 carries the right name too, but with its details unreadable the search has to
        // move on to device 1.
        if (c.unreadable >= 0)
            input.failCaps(c.unreadable);
        CSonaluxDlg dialog(input);
        dialog.startMeasuring();
        if (c.opened < 0) {
            EXPECT_EQ(input.openCount(), 0);
            EXPECT_FALSE(dialog.isMeasuring());
            continue;
        }
        ASSERT_EQ(input.openCount(), 1);
        const auto stream = input.stream();
        EXPECT_EQ(stream->deviceIndex(), c.opened);
        // One channel of 16 bits makes 2 bytes a sample, and 22050 samples of 2 bytes make 44100
        // bytes a second.
        const platform::WaveFormat format = stream->format();
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.samplesPerSec, 22050u);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.blockAlign, 2);
        EXPECT_EQ(format.avgBytesPerSec, 44100u);
        EXPECT_EQ(stream->queuedCount(), 3);
        EXPECT_EQ(stream->preparedCount(), 3);
        EXPECT_TRUE(stream->isStarted());
        EXPECT_TRUE(dialog.isMeasuring());
    }
    EXPECT_TRUE(m_boxes->texts().isEmpty());
}

TEST_F(SonaluxDialogTest, EveryStartFailureLeavesTheMeterIdleSaysWhyAndReleasesTheDevice)
{
    struct Case {
        const char* name;
        FakeWaveStep step;
        WaveResult result;
        // Counted from zero: 1 makes the second prepare fail, 2 the third addBuffer, so buffers
        // handled before it have to be undone.
        int fromCall;
        // Whether Start gets as far as the open call; a refused format ends it before that.
        bool opens;
    };
    const Case cases[] = {
        { "format refused", FakeWaveStep::Query, WaveResult::BadFormat, 0, false },
        { "device not opened", FakeWaveStep::Open, WaveResult::OpenFailed, 0, true },
        { "second buffer not prepared", FakeWaveStep::Prepare, WaveResult::InvalidParam, 1, true },
        { "third buffer not queued", FakeWaveStep::AddBuffer, WaveResult::InvalidHandle, 2, true },
        { "capture not started", FakeWaveStep::Start, WaveResult::DeviceLost, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is shared by all cases and its counters keep growing, so only the difference
        // tells about this Start.
        const int opensBefore = m_input.callCount(FakeWaveStep::Open);
        m_input.failAt(c.step, c.result, c.fromCall, 1);
        m_start->click();
        EXPECT_TRUE(idle());
        EXPECT_FALSE(m_dialog->statusText().isEmpty()) << "a Start that does nothing says why";
        EXPECT_EQ(m_input.callCount(FakeWaveStep::Open) > opensBefore, c.opens);
        // The first case opens no device, so there may be no stream to look at.
        if (const auto stream = m_input.stream(); stream) {
            EXPECT_TRUE(stream->isClosed()) << "a half-started device is closed again";
            EXPECT_EQ(stream->queuedCount(), 0);
            EXPECT_EQ(stream->preparedCount(), 0);
        }
        // The failure was one-off: the next Start works.
        m_input.clearFailures();
        m_start->click();
        EXPECT_TRUE(measuring());
        EXPECT_TRUE(m_dialog->statusText().isEmpty());
        m_stop->click();
    }
    EXPECT_TRUE(m_boxes->texts().isEmpty()) << "said in the dialog, not in boxes";
}

TEST_F(SonaluxDialogTest, WithoutABoxStartSaysSo)
{
    // Changed after the dialog was built: the devices are looked up at Start, not once at the
    // beginning.
    m_input.setDevices({ QStringLiteral("Built-in Audio") });
    m_start->click();
    EXPECT_TRUE(idle());
    EXPECT_TRUE(m_dialog->statusText().contains(QStringLiteral("USB Audio Device")))
        << m_dialog->statusText().toStdString();
    EXPECT_EQ(m_input.openCount(), 0);
}

// An unplugged box ends its stream without a word; the meter notices the buffers stop.
TEST_F(SonaluxDialogTest, ABoxThatStopsSendingIsReportedAndTheMeterGoesIdle)
{
    m_dialog->setSilenceLimit(std::chrono::milliseconds(100));
    m_start->click();
    ASSERT_TRUE(feedAndShow(alternating(700), QStringLiteral("700")));
    const auto stream = m_input.stream();
    // From here the fake delivers nothing and reports nothing, so only the silence limit can end
    // the measurement.
    stream->lose();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return idle();
    }));
    EXPECT_TRUE(m_dialog->statusText().contains(QStringLiteral("stopped sending")))
        << m_dialog->statusText().toStdString();
    EXPECT_TRUE(stream->isClosed());
    EXPECT_EQ(m_level->text(), QStringLiteral("700")) << "the last level stays";
    // Back again: Start measures and the reason goes.
    m_start->click();
    EXPECT_TRUE(measuring());
    EXPECT_TRUE(m_dialog->statusText().isEmpty());
}

// The meter marks where the station starts recording, read from the same file by the same rules.
TEST_F(SonaluxDialogTest, TheStationsVoxLevelIsMarkedOnTheHistogram)
{
    QTemporaryDir dir;
    const QString lang = dir.filePath(QStringLiteral("lang.ini"));
    struct Case {
        QByteArray content;
        int level;
    };
    // Each file starts with the UTF-8 byte order mark, which must not hide the first key. 1400 is
    // more than the level may be and comes out as 500, 320 passes unchanged, and a file without VL
    // gives the default.
    const Case cases[] = { { "\xEF\xBB\xBFVL=1400\n", 500 }, { "\xEF\xBB\xBFVL=320\n", 320 },
        { "\xEF\xBB\xBFMAIN_TITLE=x\n", kVoxLevelDefault } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        QFile file(lang);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        m_dialog->setVoxLevelFile(lang);
        EXPECT_EQ(m_dialog->voxLevel(), c.level);
        EXPECT_EQ(m_dialog->histogram()->markLevel(), double(c.level));
        EXPECT_TRUE(
            m_dialog->findChild<QLabel*>(QStringLiteral("voxLevel"))->text().contains(QString::number(c.level)));
    }
}

// The counterpart of the refused format above: NoDriver from the query does not end Start, and the
// open call that follows decides.
TEST_F(SonaluxDialogTest, AQueryAnswerOtherThanRefusalGoesOnToOpen)
{
    m_input.failAt(FakeWaveStep::Query, WaveResult::NoDriver, 0, 1);
    m_start->click();
    EXPECT_TRUE(measuring());
}

TEST_F(SonaluxDialogTest, EachBufferShowsItsLevelAndAddsABarThenIsQueuedAgain)
{
    m_start->click();
    ASSERT_TRUE(measuring());
    const auto stream = m_input.stream();
    const int usable = usableHeight();

    struct Step {
        std::vector<std::int16_t> samples;
        const char* shown;
        int bar;
    };
    // Bars scale to 2800 with integer division: with 100 usable rows, 1000 gives 100 * 1000 / 2800
    // = 35. Neighbouring steps show different texts, as feedAndShow() needs.
    const Step steps[] = {
        { alternating(1000), "1000", usable * 1000 / 2800 },
        { std::vector<std::int16_t>(2205, -32768), "32768", usable },
        { alternating(4000), "4000", usable }, // above full scale: true number, full bar
        { std::vector<std::int16_t>(2205, 0), "0", 0 },
        { alternating(2800, 7), "2800", usable }, // a short buffer still counts
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.shown);
        ASSERT_TRUE(feedAndShow(s.samples, QString::fromLatin1(s.shown)));
        EXPECT_EQ(newestBarHeight(), s.bar);
        EXPECT_EQ(stream->queuedCount(), 3) << "the buffer went back to the device";
    }
    // Older values moved left, one bar per buffer.
    EXPECT_EQ(newestBarHeight(1), 0);
    // Counting back from the newest: 2800, 0, 4000, 32768, 1000. So 2 back is 4000 and 4 back is
    // the first step.
    EXPECT_EQ(newestBarHeight(2), usable);
    EXPECT_EQ(newestBarHeight(4), usable * 1000 / 2800);
}

// One byte is half a sample. If it were counted as silence, a bar of height 0 would stand between
// 500 and 2800 and the bar one back would not match.
TEST_F(SonaluxDialogTest, ABufferWithoutAWholeSampleGivesNoValue)
{
    m_start->click();
    ASSERT_TRUE(feedAndShow(alternating(500), QStringLiteral("500")));
    const auto stream = m_input.stream();
    const char oneByte = 0x55;
    // The byte needs a queued buffer to land in, and waitIdle() comes before processEvents() so
    // that anything the callback posted is handled here.
    ASSERT_TRUE(stream->waitForQueuedBuffer());
    ASSERT_TRUE(stream->deliverBytes(&oneByte, 1));
    ASSERT_TRUE(stream->waitIdle());
    QCoreApplication::processEvents();
    // The next real value lands right beside the previous one: nothing came between.
    ASSERT_TRUE(feedAndShow(alternating(2800), QStringLiteral("2800")));
    EXPECT_EQ(newestBarHeight(1), usableHeight() * 500 / 2800);
    EXPECT_EQ(stream->queuedCount(), 3) << "the empty buffer was queued again too";
}

TEST_F(SonaluxDialogTest, StopClosesTheDeviceAndKeepsWhatIsShown)
{
    m_start->click();
    ASSERT_TRUE(feedAndShow(alternating(1400), QStringLiteral("1400")));
    const auto stream = m_input.stream();
    m_stop->click();
    EXPECT_TRUE(idle());
    EXPECT_TRUE(stream->isClosed());
    EXPECT_EQ(stream->preparedCount(), 0);
    // Handles anything still pending from the stop, which must change neither the number nor the
    // bars.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_level->text(), QStringLiteral("1400"));
    EXPECT_EQ(newestBarHeight(), usableHeight() / 2);
    m_stop->click(); // idle: nothing to do
    EXPECT_TRUE(idle());
}

TEST_F(SonaluxDialogTest, StartStopStartContinuesTheSameHistogram)
{
    m_start->click();
    ASSERT_TRUE(feedAndShow(alternating(2800), QStringLiteral("2800")));
    m_stop->click();
    m_start->click();
    ASSERT_TRUE(measuring());
    EXPECT_EQ(m_input.openCount(), 2) << "the device is opened again";
    ASSERT_TRUE(feedAndShow(alternating(1400), QStringLiteral("1400")));
    EXPECT_EQ(newestBarHeight(), usableHeight() / 2);
    // The 2800 measured before Stop is now one bar back, at full height.
    EXPECT_EQ(newestBarHeight(1), usableHeight());
}

TEST_F(SonaluxDialogTest, ClosingWhileMeasuringStopsFirst)
{
    struct Case {
        const char* name;
        std::function<void(CSonaluxDlg&)> close;
    };
    const Case cases[] = {
        { "close box", [](CSonaluxDlg& d) { d.close(); } },
        { "Escape", [](CSonaluxDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); } },
        { "Enter outside the buttons",
            [](CSonaluxDlg& d) {
                // Gives the focus to the dialog itself, so Return does not go to a button.
                d.setFocus();
                QTest::keyClick(&d, Qt::Key_Return);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWaveInput input;
        CSonaluxDlg dialog(input);
        dialog.show();
        dialog.startMeasuring();
        ASSERT_TRUE(dialog.isMeasuring());
        c.close(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.isMeasuring());
        EXPECT_TRUE(input.stream()->isClosed());
    }
}

// Enter closes the dialog as its Escape does, wherever the focus is; Space presses a button.
TEST_F(SonaluxDialogTest, EnterClosesWhateverHasTheFocusAndSpacePressesAButton)
{
    m_start->setFocus();
    QTest::keyClick(m_start, Qt::Key_Space);
    ASSERT_TRUE(measuring());
    for (QWidget* focus : { static_cast<QWidget*>(m_stop), static_cast<QWidget*>(m_dialog.get()) }) {
        SCOPED_TRACE(focus->objectName().toStdString());
        m_dialog->show();
        // The first round is still measuring from the Space key; the second follows a close and
        // has to start again.
        if (!m_dialog->isMeasuring())
            m_dialog->startMeasuring();
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_FALSE(m_dialog->isVisible());
        EXPECT_FALSE(m_dialog->isMeasuring());
    }
}

// With several boxes the meter names them and measures the one chosen (first: the one the
// station asked for); another chosen while measuring is measured from then on. One box shows
// no choice at all.
TEST_F(SonaluxDialogTest, WithSeveralBoxesItNamesThemAndMeasuresTheOneChosen)
{
    auto* list = m_dialog->findChild<QComboBox*>(QStringLiteral("boxList"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible()) << "one box: as the meter always was";
    EXPECT_FALSE(m_dialog->findChild<QLabel*>(QStringLiteral("boxLabel"))->isVisible());

    // The text after the @ identifies a box. The built-in device takes index 0, so list row 0 is
    // device 1 and row 2 is device 3.
    FakeWaveInput input(
        { "Built-in Audio", "USB Audio Device@box-1", "USB Audio Device@box-2", "USB Audio Device@box-3" });
    CSonaluxDlg dialog(input);
    dialog.setSilenceLimit(std::chrono::hours(1));
    dialog.setBoxes(QStringLiteral("box-2"), { { QStringLiteral("box-2"), QStringLiteral("Back office") } });
    dialog.show();
    auto* boxes = dialog.findChild<QComboBox*>(QStringLiteral("boxList"));
    ASSERT_TRUE(boxes->isVisible());
    ASSERT_EQ(boxes->count(), 3);
    EXPECT_EQ(boxes->itemText(0), "Recorder box 1");
    EXPECT_EQ(boxes->itemText(1), "Back office");
    EXPECT_EQ(boxes->currentText(), "Back office");

    dialog.startMeasuring();
    ASSERT_TRUE(dialog.isMeasuring());
    EXPECT_EQ(input.stream()->deviceIndex(), 2);
    // Choosing another row while measuring closes the first stream and opens a second, without a
    // further Start.
    boxes->setCurrentIndex(2);
    ASSERT_TRUE(dialog.isMeasuring());
    EXPECT_EQ(input.openCount(), 2);
    EXPECT_EQ(input.stream()->deviceIndex(), 3);
    EXPECT_TRUE(input.stream(0)->isClosed());
    EXPECT_EQ(dialog.chosenBox(), "box-3");
}

TEST_F(SonaluxDialogTest, AWakeUpBringsTheDialogToTheFront)
{
    // Another window has to be active first, or the check below could pass without the wake-up
    // doing anything.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return QApplication::activeWindow() == &other;
    }));

    EXPECT_EQ(platform::wakeRunningInstance(sonaluxPipeName(), platform::wakeUpText()), platform::WakeResult::Sent);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return QApplication::activeWindow() == m_dialog.get();
    }));
    EXPECT_TRUE(m_boxes->texts().isEmpty());
}

TEST_F(SonaluxDialogTest, AnOverlongWakeUpMessageReportsTheFailedRead)
{
    // Sent only means that the bytes went out. That 129 of them are too many shows later, when the
    // dialog reads them and opens its box.
    EXPECT_EQ(platform::wakeRunningInstance(sonaluxPipeName(), QByteArray(129, 'x')), platform::WakeResult::Sent);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !m_boxes->texts().isEmpty();
    }));
    // The text says that the server failed to read data; comparing the whole list also proves that
    // one box was opened, not several.
    EXPECT_EQ(m_boxes->texts(), QStringList { QStringLiteral("服务器：读取数据失败!") });
}

} // namespace
