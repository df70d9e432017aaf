#pragma once

#include "platform/DeviceLookup.h"
#include "platform/WaveInput.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>

class CNSStaticHistogram;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace platform {
class SingleInstanceServer;
}

// The meter's main dialog: Start opens the recorder box's input at 22050 Hz and shows
// the level of every 0.1 s buffer as a number and as a bar in the histogram, with the VOX
// level the station records from marked on it. When there is nothing to measure (no box, a
// box that cannot be opened, or one that stops sending) it says why and goes back to idle.
// With several boxes present it names the box it measures and lets the operator choose
// another (the list is looked at again at each Start); with one it shows no such choice.
// Enter and Escape close it, whatever has the focus (Space presses a button).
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

    // Command 1000. A failure leaves the meter idle and says why (statusText()).
    void startMeasuring();
    // Command 1001; nothing happens while idle.
    void stopMeasuring();
    bool isMeasuring() const { return m_device != nullptr; }

    CNSStaticHistogram* histogram() const { return m_histogram; }
    // Why the meter shows nothing, or empty while all is well.
    QString statusText() const;

    // The language file that holds the station's VOX level ("lang.ini" in the working folder
    // by default): read again now and marked on the histogram.
    void setVoxLevelFile(const QString& path);
    int voxLevel() const { return m_voxLevel; }
    // How long a measuring meter waits for a buffer before it takes the box as gone.
    void setSilenceLimit(std::chrono::milliseconds limit);

    // The box to measure first, by its identity (the station's chosen channel's; empty: the
    // first), and the names to call the boxes by (identity -> name; others are "Recorder box N").
    void setBoxes(const QString& first, const QHash<QString, QString>& names);
    // The identity of the box chosen now (empty: none present).
    QString chosenBox() const;
    // Looks at the boxes present again and shows them; keeps the choice while it is there.
    QList<platform::RecorderBox> refreshBoxes();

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
    void showStatus(const QString& text);
    void checkBuffersArrive();
    void onBoxChosen();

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
    QLabel* m_status = nullptr;
    QLabel* m_voxLabel = nullptr;
    QLabel* m_boxLabel = nullptr;
    QComboBox* m_boxList = nullptr;
    QString m_firstBox;
    QHash<QString, QString> m_boxNames;
    bool m_fillingBoxes = false;
    CNSStaticHistogram* m_histogram = nullptr;
    int m_voxLevel = 0;
    // Whether buffers still arrive: restarted by each level shown.
    QTimer* m_watchdog = nullptr;
    QElapsedTimer m_sinceLevel;
    std::chrono::milliseconds m_silenceLimit { 2000 };
    platform::SingleInstanceServer* m_wakeServer = nullptr;
};
