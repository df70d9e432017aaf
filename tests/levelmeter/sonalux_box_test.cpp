/*
 * Runs the meter's dialog against the virtual recorder box, with real capture streams instead of a
 * fake input. Speech played into the box has to travel through the dialog's stream to the level
 * label and the histogram, which the tests read back as text and as rendered bars. Waits on the
 * dialog keep processing events, because the levels reach the widgets through the event loop.
 * Unplugging is tracked in m_unplugged, so that TearDown() can plug the box back in even after a
 * failed assertion.
 */
#include "levelmeter/SonaluxDlg.h"

#include "MeterTestSupport.h"
#include "levelmeter/NSStaticHistogram.h"
#include "platform/WaveInput.h"
#include "support/FakeWaveInput.h"
#include "support/MessageBoxRecorder.h"
#include "support/VirtualBox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>

namespace {

using testsupport::waitUntil;
using namespace std::chrono_literals;

const QColor kBar(102, 140, 255);

// Stands in for the recorder: a plain capture of the box at 16000 Hz, 0.1 s buffers,
// each re-queued from the callback.
class RecorderCapture {
public:
    // Takes the first input whose name contains the box's name and queues all three buffers before
    // starting, so the capture has somewhere to write from the first sample. After a false result
    // the destructor still closes whatever was opened.
    bool open()
    {
        platform::WaveInput& input = platform::systemWaveInput();
        const int count = input.deviceCount();
        int index = -1;
        for (int i = 0; i < count && index < 0; ++i) {
            const auto caps = input.deviceCaps(i);
            if (caps && caps->productName.contains(QStringLiteral("USB Audio Device")))
                index = i;
        }
        platform::WaveFormat format; // 16000 Hz, 16-bit mono
        if (index < 0 || input.open(index, format, &RecorderCapture::done, this, &m_device) != platform::WaveResult::Ok)
            return false;
        for (std::size_t i = 0; i < m_buffers.size(); ++i) {
            m_buffers[i].data = m_blocks[i].data();
            m_buffers[i].length = static_cast<std::uint32_t>(m_blocks[i].size());
            if (m_device->prepare(&m_buffers[i]) != platform::WaveResult::Ok
                || m_device->addBuffer(&m_buffers[i]) != platform::WaveResult::Ok)
                return false;
        }
        return m_device->start() == platform::WaveResult::Ok;
    }

    ~RecorderCapture()
    {
        if (!m_device)
            return;
        // Set before the stop and reset, which hand back buffers through done(): from here on none
        // of them may be queued again, or unprepare() would meet a buffer still in use.
        m_stopping = true;
        m_device->stop();
        m_device->reset();
        for (auto& buffer : m_buffers)
            m_device->unprepare(&buffer);
        m_device->close();
    }

    int buffersFilled() const { return m_filled; }

private:
    static void done(void* instance, platform::WaveBuffer* buffer)
    {
        auto* self = static_cast<RecorderCapture*>(instance);
        // A buffer handed back only partly filled, as on a stop, does not count as captured.
        if (buffer->bytesRecorded == buffer->length)
            ++self->m_filled;
        if (!self->m_stopping)
            self->m_device->addBuffer(buffer);
    }

    std::unique_ptr<platform::WaveInDevice> m_device;
    // 16000 samples a second times 2 bytes times 0.1 s gives 3200 bytes a buffer.
    std::array<std::array<char, 3200>, 3> m_blocks {};
    std::array<platform::WaveBuffer, 3> m_buffers {};
    // Atomic, like the counter below, because the test thread uses them while done() may run on
    // the capture's thread.
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_filled { 0 };
};

class SonaluxBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box does not run (tools/vbox start)";
        ASSERT_TRUE(testsupport::vboxFlush());
        m_dialog = std::make_unique<CSonaluxDlg>(platform::levelMeterWaveInput());
        m_dialog->show();
        m_start = m_dialog->findChild<QPushButton*>(QStringLiteral("start"));
        m_stop = m_dialog->findChild<QPushButton*>(QStringLiteral("stop"));
        m_level = m_dialog->findChild<QLabel*>(QStringLiteral("level"));
        ASSERT_TRUE(m_start && m_stop && m_level);
    }
    void TearDown() override
    {
        // The dialog goes first, so its stream is closed before the box is plugged in again for
        // the next test.
        m_dialog.reset();
        if (m_unplugged) {
            EXPECT_TRUE(testsupport::vboxReplug());
        }
    }

    // Heights of the newest bars, index 0 being the rightmost and newest, read from a rendered
    // picture of the histogram.
    std::vector<int> bars(int count) const
    {
        return metertest::barsFromRight(metertest::render(*m_dialog->histogram()), kBar, count);
    }
    static int nonZero(const std::vector<int>& values)
    {
        return int(std::count_if(values.begin(), values.end(), [](int v) { return v > 0; }));
    }

    bool playSpeech()
    {
        const auto speech = testsupport::speechSamples(
            QStringLiteral("One two three four five six seven eight nine ten. The quick brown fox jumps."));
        return !speech.empty() && testsupport::vboxPlay(speech, false);
    }

    testsupport::ScopedMessageBoxRecorder m_boxes;
    std::unique_ptr<CSonaluxDlg> m_dialog;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_level = nullptr;
    bool m_unplugged = false;
};

TEST_F(SonaluxBoxTest, BesideTheRecordersCaptureSpeechShowsChangingLevelsAndSilenceZero)
{
    RecorderCapture recorder;
    ASSERT_TRUE(recorder.open());
    m_start->click();
    ASSERT_TRUE(m_dialog->isMeasuring());
    ASSERT_FALSE(m_start->isEnabled());
    ASSERT_TRUE(playSpeech());

    std::set<QString> levels;
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            if (m_level->text() != QStringLiteral("0"))
                levels.insert(m_level->text());
            return levels.size() >= 5;
        },
        60s))
        << "distinct non-zero levels seen: " << levels.size();
    EXPECT_GT(nonZero(bars(60)), 0);

    // The feeder writes digital silence once the speech is over.
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return m_level->text() == QStringLiteral("0");
        },
        60s));
    // Five more full buffers are half a second of sound captured while the meter is still
    // measuring.
    const int recorderBuffers = recorder.buffersFilled();
    EXPECT_TRUE(waitUntil([&] { return recorder.buffersFilled() >= recorderBuffers + 5; }))
        << "the recorder kept capturing beside the meter";
    EXPECT_TRUE(m_boxes->texts().isEmpty());
}

TEST_F(SonaluxBoxTest, WithoutTheBoxStartStaysIdleAndSaysWhy)
{
    ASSERT_TRUE(testsupport::vboxUnplug());
    m_unplugged = true;
    m_start->click();
    EXPECT_FALSE(m_dialog->isMeasuring());
    EXPECT_TRUE(m_start->isEnabled());
    EXPECT_FALSE(m_stop->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_boxes->texts().isEmpty());
    EXPECT_EQ(m_level->text(), QStringLiteral("0"));
    EXPECT_TRUE(m_dialog->statusText().contains(QStringLiteral("USB Audio Device")))
        << m_dialog->statusText().toStdString();

    // Back in, the same dialog measures.
    ASSERT_TRUE(testsupport::vboxReplug());
    // Cleared only after the replug worked, so TearDown() still plugs the box in if it did not.
    m_unplugged = false;
    m_start->click();
    EXPECT_TRUE(m_dialog->isMeasuring());
}

// Pulled out while measuring: the stream just ends; the meter says so instead of freezing.
TEST_F(SonaluxBoxTest, UnpluggedWhileMeasuringTheMeterSaysSoAndGoesIdle)
{
    // Six buffer times of 0.1 s: long enough for a healthy stream, short enough to run out well
    // within the 20 s wait.
    m_dialog->setSilenceLimit(std::chrono::milliseconds(600));
    m_start->click();
    ASSERT_TRUE(m_dialog->isMeasuring());
    ASSERT_TRUE(testsupport::vboxUnplug());
    m_unplugged = true;
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !m_dialog->isMeasuring();
        },
        20s));
    EXPECT_TRUE(m_start->isEnabled());
    EXPECT_TRUE(m_dialog->statusText().contains(QStringLiteral("stopped sending")))
        << m_dialog->statusText().toStdString();
    EXPECT_TRUE(m_boxes->texts().isEmpty());
}

TEST_F(SonaluxBoxTest, StartStopStartContinuesTheSameHistogram)
{
    m_start->click();
    ASSERT_TRUE(m_dialog->isMeasuring());
    ASSERT_TRUE(playSpeech());
    constexpr int kPattern = 20;
    // Enough bars of sound make the pattern recognisable; a stretch of silence would match any
    // other silence later on.
    ASSERT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return nonZero(bars(kPattern)) >= 8;
        },
        60s));

    m_stop->click();
    ASSERT_FALSE(m_dialog->isMeasuring());
    QCoreApplication::processEvents(); // levels of the buffers handed back by the stop
    // Taken after those events, otherwise the late levels alone would shift the bars and pass for
    // new measurements.
    const std::vector<int> before = bars(kPattern);
    const QString shown = m_level->text();

    m_start->click();
    ASSERT_TRUE(m_dialog->isMeasuring());
    // New values push the old bars left, unchanged: the history was kept.
    int shift = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            // Twenty old bars plus room for 40 new ones. With k new values, now[k] must equal
            // before[0], now[k + 1] before[1] and so on; k starts at 1 because an unshifted match
            // would only show that nothing has arrived yet.
            const std::vector<int> now = bars(kPattern + 40);
            for (int k = 1; k <= 40; ++k) {
                if (std::equal(before.begin(), before.end(), now.begin() + k)) {
                    shift = k;
                    return true;
                }
            }
            return false;
        },
        60s))
        << "the bars from before Stop were not found shifted left";
    EXPECT_GE(shift, 1);
    EXPECT_FALSE(shown.isEmpty());
}

} // namespace
