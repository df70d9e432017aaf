#pragma once

#include <QList>
#include <QString>

// A line's connection state, with the numbers the station has always used.
enum class ChannelState : int { Disconnected = 0, Idle = 1, Recording = 3 };

// One row of the main window's channel table, built from a DOraConfig row.
// The main window owns the table; the status panel reads it from there.
struct DORA_CHANNEL_INFO_TAG {
    int nID = 0; // DOraConfig row number
    int nIndex = 0; // 1-based position in the table
    ChannelState nState = ChannelState::Disconnected;
    QString strDOraIP;
    int nDOraType = 0;
    int nChannel = 0;
    QString strExt;
    QString strName; // device (line) name, shown on the status panel and stored in each recording
    int nRecordMode = 0;
    int nRecStopDelaySec = 0;
    int nFileFormat = 0; // 1 = MP3, anything else = WAV
    int nNoticeEnable = 0;
    int nNoticeVolume = 0;
};

using ChannelTable = QList<DORA_CHANNEL_INFO_TAG>;
