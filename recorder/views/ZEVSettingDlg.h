#pragma once

#include "recorder/station/ChannelSettings.h"
#include "recorder/station/SettingsOutcome.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;

// The device settings dialog: the channel's name, stop delay and storage format, and the VOX
// level the station records from (the number the level meter shows). It edits a
// ChannelSettings value; the save button hands the edited value to the store it was given
// (the station) and closes only once that stored it. A store that fails is said in a box and
// the dialog stays open with what the operator typed.
//
// Threads: GUI thread only.
class CZEVSettingDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinDelay = 1;
    static constexpr int kMaxDelay = 10;

    // Stores the edited settings; the outcome says what is now kept, or why not.
    using Store = std::function<SettingsOutcome<ChannelSettings>(const ChannelSettings&)>;

    explicit CZEVSettingDlg(ChannelSettings settings = {}, Store store = {}, QWidget* parent = nullptr);

    // The settings shown; after a stored save, the settings stored.
    const ChannelSettings& settings() const { return m_settings; }

    // The members the controls are moved to and from.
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

    ChannelSettings m_settings;
    const Store m_store;
    QLineEdit* m_name = nullptr;
    QSlider* m_delay = nullptr;
    QSpinBox* m_level = nullptr;
    QComboBox* m_format = nullptr;
    bool m_loaded = false;
};
