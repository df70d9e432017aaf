#pragma once

#include <QList>
#include <QString>

// A line's connection state, with the numbers the station has always used.
enum class ChannelState : int { Disconnected = 0, Idle = 1, Recording = 3 };

// How a channel's recordings are kept, with the numbers the device settings store.
enum class FileFormat : int { Wav = 0, Mp3 = 1 };

// A stored nFileFormat: 1 is MP3, anything else WAV.
inline FileFormat fileFormatFromStored(int value)
{
    return value == int(FileFormat::Mp3) ? FileFormat::Mp3 : FileFormat::Wav;
}

// The state most in need of the operator's eye among several: a lost box, then a call, then idle.
inline ChannelState worstState(ChannelState a, ChannelState b)
{
    const auto rank = [](ChannelState s) {
        return s == ChannelState::Disconnected ? 2 : s == ChannelState::Recording ? 1 : 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

// One row of the station's channel table, built from a DOraConfig row: one recorder box.
// The station owns the table; the status panel and the dialogs show copies.
struct DORA_CHANNEL_INFO_TAG {
    int nID = 0; // DOraConfig row number
    int nIndex = 0; // 1-based position in the table
    ChannelState nState = ChannelState::Disconnected;
    QString strDOraIP;
    int nDOraType = 0;
    int nChannel = 0; // stored in each recording of this channel
    QString strExt;
    QString strName; // device (line) name, shown on the status panel and stored in each recording
    int nRecordMode = 0;
    int nRecStopDelaySec = 0;
    int nFileFormat = 0; // as stored: see fileFormatFromStored
    int nNoticeEnable = 0;
    int nNoticeVolume = 0;
    // The box this channel records: its identity as the audio server reports it (empty until
    // a box was first seen on this channel).
    QString strDeviceId;
};

using ChannelTable = QList<DORA_CHANNEL_INFO_TAG>;
