#pragma once

#include "platform/WaveInput.h"

#include <QDialog>

#include <array>
#include <memory>
#include <mutex>

class CNSStaticHistogram;
class QLabel;
class QPushButton;

namespace platform {
class SingleInstanceServer;
}

// The meter's main dialog: Start opens the recorder box's input at 22050 Hz and shows
// the level of every 0.1 s buffer as a number and as a bar in the histogram.
// Thread rules: owned by the GUI thread, where every member function runs. The wave
// input's callback runs on the device's thread: it only computes the level, posts it
// to the dialog (never waiting) and queues the buffer again.
class CSonaluxDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kBufferCount = 3;
    static constexpr std::uint32_t kBufferBytes = 4410; // 0.1 s at 22050 Hz, 16-bit mono

    explicit CSonaluxDlg(platform::WaveInput& waveInput, QWidget* parent = nullptr);
    ~CSonaluxDlg() override;

    static platform::WaveFormat captureFormat();

    // Command 1000. Every failure is silent and leaves the meter idle.
    void startMeasuring();
    // Command 1001; nothing happens while idle.
    void stopMeasuring();
    bool isMeasuring() const { return m_device != nullptr; }

    CNSStaticHistogram* histogram() const { return m_histogram; }

    // Closing in any way (close box, Enter, Escape) stops measuring first.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    static void waveInProc(void* instance, platform::WaveBuffer* buffer);
    void showLevel(int level);
    void releaseDevice();
    void bringToFront();
    void showAbout();

    platform::WaveInput& m_waveInput;
    std::unique_ptr<platform::WaveInDevice> m_device;
    std::array<platform::WaveBuffer, kBufferCount> m_buffers {};
    std::array<std::unique_ptr<char[]>, kBufferCount> m_blocks;

    // Guards the stop mark against a callback that is about to queue a buffer again.
    std::mutex m_requeueMutex;
    bool m_stopping = false;

    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_level = nullptr;
    CNSStaticHistogram* m_histogram = nullptr;
    platform::SingleInstanceServer* m_wakeServer = nullptr;
};
