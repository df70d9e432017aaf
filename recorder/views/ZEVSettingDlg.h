#pragma once

#include "recorder/common/VoxLevel.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;

// The device settings dialog: the channel's name, stop delay and storage format, and the VOX
// level the station records from (the number the level meter shows).
// The caller sets the members before exec() and reads them after an accepted run;
// applyDeviceSettings (DeviceSettings.h) does what the station does with them.
//
// Threads: GUI thread only.
class CZEVSettingDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinDelay = 1;
    static constexpr int kMaxDelay = 10;

    explicit CZEVSettingDlg(QWidget* parent = nullptr);

    QString deviceName;
    int stopDelaySec = 0;
    int fileFormat = 0; // 0 WAV, 1 MP3; any other stored code is kept unless a format is picked
    int voxLevel = kVoxLevelDefault; // kVoxLevelMin..kVoxLevelMax

    // Moves the members into the controls; done by itself when first shown.
    void loadControls();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void save();

    QLineEdit* m_name = nullptr;
    QSlider* m_delay = nullptr;
    QSpinBox* m_level = nullptr;
    QComboBox* m_format = nullptr;
    bool m_loaded = false;
};
