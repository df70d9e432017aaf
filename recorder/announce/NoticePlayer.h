#pragma once

#include "platform/WaveOutput.h"
#include "recorder/announce/CWave.h"
#include "recorder/announce/CWaveOut.h"
#include "recorder/announce/NoticeOption.h"
#include "recorder/common/LogTag.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <optional>

// One announcement file of the "multinotice" folder, in listing order.
struct ZEV100_NOTICE_TAG {
    int index = 0; // running number, from 1
    QString name; // file name without folder
};

// The announcement player: plays "auto_notice.wav" into the line when a recording
// starts (autoplay) and any "multinotice/*.wav" by hand, through the recorder box's
// output. The main window calls it at fixed points and forwards the status panel's
// requests; it reports back by signals and never touches a window. Device errors and
// unreadable sound files are shown through the message-box service and logged.
//
// Thread: the GUI thread owns it and makes every call; the output's completions run
// on the output layer's thread inside CWaveOut.
class NoticePlayer : public QObject {
    Q_OBJECT

public:
    static constexpr int kAutoplayOff = 0;
    static constexpr int kAutoplayOn = 1;
    static constexpr int kAutoplayUnavailable = 2;

    // folder: where "auto_notice.wav" and "multinotice" are (the working directory).
    explicit NoticePlayer(platform::WaveOutput& output = platform::systemWaveOutput(), const QString& folder = ".",
        QObject* parent = nullptr);

    // Start-up check, before the channel settings are read.
    void checkDefaultFile();
    // The box whose output InitNotice opens (see platform::WaveDeviceCaps::identity).
    void setBoxIdentity(const QString& identity) { m_boxIdentity = identity; }
    // What its log lines add to name its channel (null: nothing); must outlive the player.
    void setLogTag(const LogTag* tag) { m_logTag = tag; }
    // The first channel's stored settings (nNoticeEnable, nNoticeVolume).
    void applyStoredSettings(int enable, int volume);

    bool InitNotice();
    void PlayNotice();
    void StopNotice();
    void LoadNoticeList();
    int PlayNoticeFile(int index);
    void SetNoticeOption(NoticeOption kind, int value);
    // The autoplay hook, after a started recording was shown.
    void playDefaultNotice();
    // The box was lost: stop and release the output; logs "[Notice] Output closed.".
    void closeOutput();

    // What to store on quit; a value only where it changed.
    std::optional<int> autoplayToStore() const;
    std::optional<int> volumeToStore() const;

    bool noticeReady() const { return m_noticeReady; }
    int noticeAutoplay() const { return m_noticeAutoplay; }
    int noticeVolume() const { return m_noticeVolume; }
    const QVector<ZEV100_NOTICE_TAG>& noticeList() const { return m_noticeList; }
    const CWaveOut& noticeOutput() const { return m_noticeOutput; }
    bool isPlaying() const { return m_noticeOutput.IsPlaying(); }

    static const char* const kDefaultFile;
    static const char* const kListFolder;

signals:
    // The list was filled from a folder holding wave files: the status panel fills its
    // announcement controls from noticeList(), noticeVolume() and noticeAutoplay().
    void noticeListLoaded();
    // A setting changed: the first channel's in-memory record takes it (kind as in
    // SetNoticeOption).
    void channelNoticeSettingChanged(NoticeOption kind, int value);

private:
    QString path(const QString& name) const;
    void showError(const QString& text);
    bool resetIfPlaying(); // false after a failed reset (box shown)

    QString m_folder;
    QString m_boxIdentity;
    CWaveOut m_noticeOutput;
    CWave m_defaultNotice;
    CWave m_selectedNotice;
    QVector<ZEV100_NOTICE_TAG> m_noticeList;
    bool m_noticeReady = false;
    bool m_defaultFileReported = false;
    int m_noticeAutoplay = kAutoplayOff;
    int m_noticeVolume = 0;
    int m_storedNoticeAutoplay = 0;
    int m_storedNoticeVolume = 0;
    const LogTag* m_logTag = nullptr;
};
